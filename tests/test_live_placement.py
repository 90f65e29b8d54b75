"""Laying a spin's stake: the order and pace of the host's clicks for step plans and for the
"Old way", the early returns, and what a malformed plan does."""

import pytest

from live_table import args_of, deal, ended_in_results, play

pytestmark = pytest.mark.usefixtures("no_sleep")


def placement(host):
    """The placement calls of the first spin, compactly."""
    out = []
    for name, args, _ in host.calls:
        if name == "bet_time_closed":
            break
        if name == "click_at_base_unit":
            out.append(("chip", args[3]))
        elif name == "click_on_number":
            out.append(("click", args[2]))
        elif name == "click_at_double":
            out.append(("double",))
        elif name == "sleep":
            out.append(args[0])
    return out


def test_step_plan_worked_order(orvane, host):
    host.answers["optimize_bet_placement"] = ([1, 2], [1, 0])
    deal(host, [0])
    play(orvane, number=[[5, 17], [1]])
    assert placement(host) == [
        ("chip", 1), ("click", 5), 0.05, ("click", 17), 0.05, 0.2, ("double",),
        ("chip", 2), ("click", 5), 0.05, ("click", 17), 0.05,
    ]
    assert args_of("click_at_double") == [("c", "t", 1000, "v9")]


def test_old_way_worked_order(orvane, host):
    host.answers["find_best_combination"] = {1: 2, 5: 1}
    deal(host, [0])
    play(orvane, number=[[5, 17], [1]])
    assert placement(host) == [
        ("chip", 1), ("click", 5), 0.05, ("click", 5), 0.05, ("click", 17), 0.05,
        ("click", 17), 0.05,
        ("chip", 5), ("click", 5), 0.05, ("click", 17), 0.05,
    ]


@pytest.mark.parametrize("casino, pace", [("Stake_us", 0.5), ("Stake_US", 0.2), ("c", 0.2)])
def test_double_presses_without_a_chip(orvane, host, casino, pace):
    host.answers["optimize_bet_placement"] = ([0.0, 0], [3, 0])
    deal(host, [0])
    play(orvane, casino=casino, number=[[5], [1]])
    assert placement(host) == [pace, ("double",)] * 3


@pytest.mark.parametrize("plan", [
    ([0, 0.0, False], [0, 0, 0]), ([], []), ([], [4]), ((), ()),
])
def test_plans_that_click_nothing(orvane, host, plan):
    host.answers["optimize_bet_placement"] = plan
    deal(host, [0])
    play(orvane, number=[[5], [1]])
    assert placement(host) == []
    assert args_of("optimize_bet_placement") == [("c", "t", "EUR", 1, 1.0, "v9")]


class OldWay(str):
    pass


@pytest.mark.parametrize("plan", [iter([[2], [1]]), ((2,), (1,))])
def test_any_pair_of_sequences_is_a_plan(orvane, host, plan):
    host.answers["optimize_bet_placement"] = plan
    deal(host, [0])
    play(orvane, number=[[5], [1]])
    assert placement(host) == [("chip", 2), ("click", 5), 0.05, 0.2, ("double",)]


def test_old_way_is_recognised_by_equality(orvane, host):
    host.answers["optimize_bet_placement"] = OldWay("Old way")
    host.answers["find_best_combination"] = {}
    deal(host, [0])
    play(orvane, number=[[5], [1]])
    assert len(args_of("find_best_combination")) == 1
    assert placement(host) == []


@pytest.mark.parametrize("base_unit, numbers, total, per_number", [
    (1, list(range(1, 14)), 13.0, 1.0),
    (0.77, [1, 2, 3], 2.31, 0.77),
    (0.33, [4, 5, 6], 0.99, 0.33),
])
def test_old_way_asks_for_one_number_share(orvane, host, base_unit, numbers, total, per_number):
    deal(host, [0])
    play(orvane, base_unit=base_unit, number=[numbers, [1]])
    assert args_of("optimize_bet_placement") == [("c", "t", "EUR", len(numbers), total, "v9")]
    assert args_of("find_best_combination") == [("c", "t", "EUR", per_number, "v9")]


def test_chips_see_the_balance_before_the_stake_is_taken_off(orvane, host):
    host.answers["optimize_bet_placement"] = ([1, 2], [0, 0])
    deal(host, [0, 0, 0])
    play(orvane, number=[[5], [1, 2]], initial_balance=100.004)
    balances = [(a[4], a[5]) for a in args_of("click_at_base_unit")]
    assert balances == [(100.0, 100.0)] * 2 + [(99.0, 100.0)] * 2 + [(97.0, 100.0)] * 2


@pytest.mark.parametrize("plan, combination, error, message, before", [
    ((1, 2, 3), None, ValueError, r"^too many values to unpack \(expected 2\)$", []),
    (([1],), None, ValueError, r"^not enough values to unpack \(expected 2, got 1\)$", []),
    (5, None, TypeError, "^cannot unpack non-iterable int object$", []),
    (None, None, TypeError, "^cannot unpack non-iterable NoneType object$", []),
    (([1, 2], [0]), None, IndexError, "index out of range",
     [("chip", 1), ("click", 5), 0.05, ("chip", 2), ("click", 5), 0.05]),
    (([1], [1.0]), None, TypeError, "'float' object cannot be interpreted as an integer",
     [("chip", 1), ("click", 5), 0.05]),
    ("Old way", [(1, 1)], AttributeError, "items", []),
    ("Old way", {1: 1.5}, TypeError, "'float' object cannot be interpreted as an integer",
     [("chip", 1)]),
])
def test_malformed_plans(orvane, host, plan, combination, error, message, before):
    host.answers["optimize_bet_placement"] = plan
    if combination is not None:
        host.answers["find_best_combination"] = combination
    deal(host, [0])
    with pytest.raises(error, match=message):
        play(orvane, number=[[5], [1]])
    assert placement(host) == before
    assert host.calls[-1][0] in ("optimize_bet_placement", "find_best_combination",
                                 "click_at_base_unit", "sleep")
    assert not ended_in_results()


def test_pair_of_the_wrong_size_in_a_chip_count_plan(orvane, host):
    class Plan:
        def items(self):
            return [(1, 2, 3)]
    host.answers["find_best_combination"] = Plan()
    deal(host, [0])
    with pytest.raises(ValueError, match=r"too many values to unpack \(expected 2\)"):
        play(orvane, number=[[5], [1]])
    assert placement(host) == []

