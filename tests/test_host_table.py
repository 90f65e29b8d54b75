"""The stand-in host's virtual table on its own: the wheel, the betting cycle, chip plans, the
felt with its checks and payouts."""

import os
import random
import sys

import pytest

HOST = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "host")
if HOST not in sys.path:
    sys.path.append(HOST)  # after the fake host: only the helper modules are taken from here

import virtual_table as vt  # noqa: E402
from virtual_clock import VirtualClock  # noqa: E402

MAIN = "Virtual Table 1"


def seat(name=MAIN, currency="EUR", balance=500, seed=1, **options):
    return vt.VirtualTable(vt.find_table(name), currency, balance, seed=seed,
                           clock=VirtualClock(start=0.0), **options)


def next_round(table):
    """Moves the clock to the opening of the next round."""
    assert table.bet_time_closed() and table.can_I_bet()


def lay(table, per_number, numbers, player_balance=None):
    """Places `per_number` on every number as the strategy does: asks for a plan and clicks it."""
    player_balance = vt.from_cents(table.balance) if player_balance is None else player_balance
    total = round(per_number * len(numbers), 2)
    plan = table.optimize_bet_placement(len(numbers), total)
    if plan == "Old way":
        for chip, count in table.find_best_combination(round(total / len(numbers), 2)).items():
            table.click_at_base_unit(chip, player_balance)
            for n in numbers:
                for _ in range(count):
                    table.click_on_number(n)
        return
    bets, doubles = plan
    for chip, presses in zip(bets, doubles):
        if chip:
            table.click_at_base_unit(chip, player_balance)
            for n in numbers:
                table.click_on_number(n)
        for _ in range(presses):
            table.click_at_double()


def kinds(table):
    return [i.kind for i in table.incidents]


# ---- amounts ----

@pytest.mark.parametrize("amount, cents", [(0.1, 10), (0.29, 29), (1, 100), (2.5, 250), (619.0, 61900),
                                           (0, 0), (-1.2, -120), (13 * 1.3, 1690)])
def test_amounts_are_read_as_the_decimals_they_show(amount, cents):
    assert vt.to_cents(amount) == cents
    assert vt.to_cents(vt.from_cents(cents)) == cents


@pytest.mark.parametrize("amount, error", [(0.155, ValueError), (float("nan"), ValueError),
                                           (float("inf"), ValueError), (True, TypeError), ("1", TypeError),
                                           (None, TypeError)])
def test_amounts_that_are_no_cents_are_refused(amount, error):
    with pytest.raises(error):
        vt.to_cents(amount)


# ---- the wheel ----

def numbers_of(table, rounds):
    out = []
    for _ in range(rounds):
        next_round(table)
        out.append(table.result_check())
    return out


def test_the_wheel_repeats_by_its_seed_whatever_the_shared_generator_does():
    first = numbers_of(seat(seed=5), 40)
    random.seed(123)
    table = seat(seed=5)
    again = []
    for _ in range(40):
        random.random()
        next_round(table)
        again.append(table.result_check())
    assert again == first
    assert numbers_of(seat(seed=6), 40) != first
    wheel = random.Random(5)
    assert first == [wheel.randrange(37) for _ in range(40)]


def test_every_pocket_comes_up():
    assert set(numbers_of(seat(seed=9), 1500)) == set(range(37))


# ---- the betting cycle ----

def test_a_round_opens_closes_and_shows_its_number():
    table = seat(seed=3)
    spec = table.spec
    assert table.result_check() is None                       # no ball yet
    assert table.can_I_bet() and table.clock.sleeps == 0      # open: answered at once
    assert table.bet_time_closed()
    assert spec.bet_seconds <= table.clock.now < spec.bet_seconds + table.poll_seconds
    assert table.phase()[0] == "spinning"
    assert table.can_I_bet()
    assert spec.period <= table.clock.now < spec.period + table.poll_seconds
    assert table.result_check() == random.Random(3).randrange(37)


def test_the_light_is_on_during_the_break_and_no_bets_are_taken():
    table = seat(break_seconds=3.0)
    answers = []
    while (light := table.is_light()):
        answers.append(light)
        assert table.phase()[0] in ("break", "open")
    assert len(answers) == 6 and table.clock.now == pytest.approx(3.0)   # polled every 0.5 s
    assert not table.is_light() and table.phase() == ("open", 0)


def test_a_wait_gives_up_after_its_limit():
    table = seat(wait_limit=5.0)
    assert table.bet_time_closed() is False
    assert table.clock.now == pytest.approx(5.0)
    assert table.phase()[0] == "open"


def test_a_clock_that_stands_still_is_an_error_not_a_hang():
    class Stopped:
        def time(self):
            return 100.0

        def sleep(self, s):
            pass

    table = vt.VirtualTable(vt.find_table(MAIN), "EUR", 500, seed=1, clock=Stopped())
    with pytest.raises(RuntimeError, match="clock stands still"):
        table.bet_time_closed()


# ---- limits, chips, plans ----

@pytest.mark.parametrize("name, currency", [(s.name, c) for s in vt.TABLES for c in s.currencies])
def test_limits_and_base_units_per_table_and_currency(name, currency):
    table = seat(name, currency)
    limits = table.max_bets()
    assert len(limits) == len(vt.LIMIT_KEYS) == 7
    assert limits == sorted(limits)                   # straight-up first, even chances last
    assert all(vt.to_cents(b) % min(table.chips) == 0 for b in table.base_units())


def amounts_to_try(table):
    step = min(table.chips)
    small = range(step, 60 * step + 1, step)
    large = range(step, table.straight_up_limit + 1, max(step, table.straight_up_limit // 97 // step * step))
    return sorted(set(small) | set(large) | {table.straight_up_limit})


@pytest.mark.parametrize("name, currency", [("Virtual Table 1", "EUR"), ("Virtual Table 1", "USD"),
                                            ("Virtual Table 1", "GBP"), ("Speed Roulette", "USD")])
def test_a_double_control_plan_lays_exactly_the_stake(name, currency):
    table = seat(name, currency)
    chips = tuple(table.chips)
    for cents in amounts_to_try(table):
        actions = vt.plan_per_number(cents, chips, 13)
        assert actions is not None, cents
        bets, doubles = vt.plan_to_steps(actions, table.chips.__getitem__)
        assert len(bets) == len(doubles)
        assert vt.laid_by_plan(bets, doubles) == cents, (cents, bets, doubles)
        direct = vt._fewest_chips(chips, cents)
        # Never more number clicks than laying the fewest chips straight away.
        assert sum(1 for b in bets if b) <= len(direct)


def test_doubling_saves_clicks():
    table = seat()
    bets, doubles = table.optimize_bet_placement(13, 13 * 1.3)   # 1.30 per number
    assert vt.laid_by_plan(bets, doubles) == 130
    assert sum(doubles) >= 1 and sum(1 for b in bets if b) < len(vt._fewest_chips(tuple(table.chips), 130))


def test_a_table_without_double_control_answers_old_way():
    table = seat("Classic Wheel")
    assert table.optimize_bet_placement(13, 13.0) == "Old way"
    combination = table.find_best_combination(17.5)
    assert list(combination) == sorted(combination, reverse=True)   # largest chip first
    assert sum(vt.to_cents(c) * n for c, n in combination.items()) == 1750


def test_an_amount_the_chips_cannot_make_is_reported():
    table = seat()
    assert table.optimize_bet_placement(2, 0.3) == ([], [])          # 0.15 each: no chip of 0.05
    assert table.find_best_combination(0.05) == {}
    assert kinds(table) == ["plan", "plan"]


# ---- the felt ----

def test_a_hit_pays_35_to_1_plus_the_stake_and_a_miss_keeps_the_chips():
    first = random.Random(4).randrange(37)
    table = seat(seed=4, balance=100)
    lay(table, 1.0, [first, (first + 1) % 37])
    assert table.balance == 100_00 - 2_00
    next_round(table)
    (spin,) = table.spins
    assert spin.hit and spin.number == first and spin.checked
    assert spin.paid == 36_00 and table.balance == 100_00 - 2_00 + 36_00

    second = random.Random(4)
    second.randrange(37)
    miss = [n for n in range(37) if n != second.randrange(37)][:3]
    lay(table, 0.5, miss)
    next_round(table)
    assert not table.spins[-1].hit and table.balance == 134_00 - 1_50
    assert table.incidents == []


def test_a_double_press_doubles_the_felt_and_charges_for_it():
    table = seat(balance=10)
    table.optimize_bet_placement(3, 3.0)
    table.click_at_base_unit(0.5, 10)
    for n in (4, 5, 6):
        table.click_on_number(n)
    table.click_at_double()
    assert table.felt == {4: 100, 5: 100, 6: 100}
    assert table.balance == 10_00 - 1_50 - 1_50
    next_round(table)
    assert table.spins[-1].checked and table.incidents == []


def short_number(table):
    table.optimize_bet_placement(2, 2.0)
    table.click_at_base_unit(1, 500)
    table.click_on_number(5)


def extra_number(table):
    table.optimize_bet_placement(1, 1.0)
    table.click_at_base_unit(1, 500)
    table.click_on_number(5)
    table.click_on_number(6)


def unannounced(table):
    table.click_at_base_unit(1, 500)
    table.click_on_number(5)


def announced_but_bare(table):
    table.optimize_bet_placement(2, 2.0)


def placed_twice_counted_once(table):
    # Two placements in one round, but the player's books take off only the first.
    lay(table, 1.0, [5, 6])
    lay(table, 1.0, [5, 6], player_balance=500)


def wrong_balance(table):
    table.optimize_bet_placement(1, 1.0)
    table.click_at_base_unit(1, 499)
    table.click_on_number(5)


def old_way_short(table):
    table.find_best_combination(2.0)
    table.click_at_base_unit(1, 500)
    table.click_on_number(5)
    table.click_on_number(6)
    table.click_on_number(6)


def unknown_chip(table):
    table.optimize_bet_placement(1, 0.3)
    table.click_at_base_unit(0.3, 500)
    table.click_on_number(5)


@pytest.mark.parametrize("fault, expected", [
    (short_number, ["stake", "stake"]),                 # 1 number of 2; 1.00 of 2.00 in all
    (extra_number, ["stake", "stake"]),                 # 2 numbers for 1; total
    (unannounced, ["stake"]),
    (announced_but_bare, ["stake", "stake"]),
    (placed_twice_counted_once, ["balance"]),
    (wrong_balance, ["balance"]),
    (old_way_short, ["stake"]),                          # number 5 holds 1.00 of 2.00
    (unknown_chip, ["chip", "refused", "stake", "stake"]),    # no chip: a bare felt
])
def test_the_felt_check_reports_every_mismatch(fault, expected):
    table = seat()
    fault(table)
    next_round(table)
    assert sorted(kinds(table)) == sorted(expected), table.incidents
    if table.spins:
        assert table.spins[-1].checked == ("stake" not in expected)


def test_chips_after_bets_close_are_refused_and_cost_nothing():
    table = seat()
    table.optimize_bet_placement(1, 1.0)
    table.click_at_base_unit(1, 500)
    table.bet_time_closed()
    table.click_on_number(5)
    table.click_at_double()
    assert table.felt == {} and table.balance == 500_00
    # The stake announced and never laid, then the two refusals.
    assert kinds(table) == ["stake", "stake", "refused", "refused"]


def test_a_double_at_a_table_without_the_control_is_reported():
    table = seat("Classic Wheel")
    table.click_at_double()
    assert kinds(table) == ["refused"] and "without a double control" in table.incidents[0].message


def test_no_stake_beyond_the_balance():
    table = seat(balance=1)
    table.optimize_bet_placement(2, 2.0)
    table.click_at_base_unit(1, 1)
    table.click_on_number(5)
    table.click_on_number(6)
    assert table.felt == {5: 100} and table.balance == 0
    assert "refused" in kinds(table)


def test_a_stake_above_the_straight_up_limit_is_reported():
    table = seat(balance=1000)
    table.optimize_bet_placement(1, 250)        # limit 200 in EUR
    table.click_at_base_unit(500, 1000)
    table.click_at_base_unit(100, 1000)
    table.click_on_number(5)
    table.click_on_number(5)
    table.click_at_base_unit(25, 1000)
    table.click_on_number(5)
    table.click_at_base_unit(25, 1000)
    table.click_on_number(5)
    next_round(table)
    assert kinds(table) == ["limit"]


def test_the_final_balance_is_compared():
    table = seat()
    assert table.final_balance(500.0) is True
    assert table.final_balance(500.01) is False and kinds(table) == ["balance"]
