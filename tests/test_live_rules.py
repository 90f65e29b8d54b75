"""The progression, table-limit and winning-number rules, seen through the stakes and balances
of a play."""

import pytest

from live_table import args_of, deal, play, record, stakes

pytestmark = pytest.mark.usefixtures("no_sleep")


@pytest.mark.parametrize("progression, base_unit, expected", [
    ([2], 1, [2.0, 2.0, 4.0, 6.0, 10.0, 16.0, 26.0, 42.0]),
    ([1, -3, "2.5"], 1, [1.0, 2.5, 3.5, 6.0]),           # negatives dropped, strings parsed
    ([-1, -2], 1, [1.0, 1.0, 2.0]),                      # nothing left: 1, 1
    ([float("nan"), 3], 1, [3.0, 3.0, 6.0]),
    ([1, 2, 3, 4], 1, [1.0, 2.0, 3.0, 4.0, 7.0]),        # kept whole, then extended
    ([0.1, 0.2], 100, [10.0, 20.0, 30.0, 50.0]),
    # Each new entry is rounded to 6 decimals: 8e-7 becomes 1e-6, 1.4e-6 becomes 1e-6.
    ([4e-7, 4e-7], 1e6, [0.4, 0.4, 1.0, 1.0, 2.0, 3.0]),
])
def test_stakes_climb_the_extended_progression(orvane, host, progression, base_unit, expected):
    deal(host, [-1] * len(expected))
    play(orvane, number=[[5], progression], base_unit=base_unit)
    assert stakes() == expected


def test_progression_is_extended_to_300_steps_and_stays_at_the_last(orvane, host):
    # A unit so small that only the last steps stake anything: 300 misses reach the last entry
    # (near 2.2e62), where the step stays.
    deal(host, [-1] * 302)
    play(orvane, number=[[5], [1, 1]], base_unit=1e-62, initial_balance=10**6, max_loss=10**6)
    totals = [a[4] for a in args_of("optimize_bet_placement")]
    assert totals[-3:] == [2.22, 2.22, 2.22]
    assert totals[-4] == 1.37
    assert len(totals) == 302 - 287  # the first 287 steps round to no stake at all


@pytest.mark.parametrize("base_unit, limit, played", [
    (5.004, 5, True),       # the stake rounds to 5.0
    (5.006, 5, False),      # 5.01
    (5, 5, True),
    (5, 5.0, True),
    (4.99, 4.99, True),
    (1, 0.99, False),
])
def test_straight_up_limit(orvane, host, base_unit, limit, played):
    deal(host, [-1], limit=limit)
    play(orvane, number=[[5], [1]], base_unit=base_unit)
    assert bool(args_of("optimize_bet_placement")) is played
    assert args_of("max_bets")[0] == ("c", "t")


def test_only_the_straight_up_limit_counts(orvane, host):
    host.answers["max_bets"] = [0.5, 10**6, 10**6, 10**6, 10**6, 10**6, 10**6]
    play(orvane, number=[[5], [1]])
    assert args_of("optimize_bet_placement") == []
    assert record()[7] == "Tied"


class Unconvertible:
    def __int__(self):
        raise KeyError("no number")


@pytest.mark.parametrize("answer, hit", [
    (17, True), ("17", True), (" 17 ", True), (17.9, True), (True, True), ("1", True),
    ("17.0", False), (None, False), ([17], False), (Unconvertible(), False), (-1, False),
    (0, False), (17.0 + 0j, False),
])
def test_winning_number_as_the_host_reports_it(orvane, host, answer, hit):
    # numbers 1 and 17; a hit pays 36 x 1 on 100 - 2, a miss leaves 98 and moves the step.
    deal(host, [answer, 40])
    play(orvane, number=[[1, 17], [1, 2]], initial_balance=100)
    assert stakes() == [1.0, 1.0 if hit else 2.0]
    assert record()[6] == (134.0 if hit else 98.0) - (2.0 if hit else 4.0)
