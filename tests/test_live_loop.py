"""The play loop: the wait on is_light, the order of a spin's host calls, the stop tests at
their boundaries, hits and misses, the spin cycle read from the table calls, the chart, and
how a failure anywhere ends the play."""

import time
from unittest.mock import ANY

import pytest

from live_table import args_of, calls, deal, ended_in_results, play, record, stakes

pytestmark = pytest.mark.usefixtures("no_sleep")


def names(host):
    return [c[0] for c in host.calls]


def answers(*values):
    it = iter(values)
    return lambda *args: next(it)


def test_one_spin_in_full(orvane, host, monkeypatch):
    monkeypatch.delenv("ORVANE_FROM_ADDR", raising=False)
    deal(host, [5])
    play(orvane, number=[[5], [1]], initial_balance=100, goal=20, max_loss=30)
    assert host.calls == [
        ("is_light", ("c", "t"), {}),
        ("max_bets", ("c", "t"), {}),
        ("can_I_bet", ("c", "t"), {}),
        ("optimize_bet_placement", ("c", "t", "EUR", 1, 1.0, "v9"), {}),
        ("find_best_combination", ("c", "t", "EUR", 1.0, "v9"), {}),
        ("click_at_base_unit", ("c", "t", "EUR", 1, 100, 100, "v9"), {}),
        ("click_on_number", ("c", "t", 5), {}),
        ("sleep", (0.05,), {}),
        ("bet_time_closed", ("c", "t"), {}),
        ("sleep", (0.2,), {}),
        ("can_I_bet", ("c", "t"), {}),
        ("result_check", ("c", "t", 1), {}),
        # The hit reached the goal (100 - 1 + 36): the loop ends after the spin.
        ("format_time", (0,), {}),
        ("save_balance", ([0, 1],), {}),
        ("save_balance", ([100, 135.0],), {}),
        ("save_data", (ANY,), {}),
        ("send_email", ("c", "t", "p@x.org", "Won", "EUR", 1, 100, 135.0, 20, "0s", "Orvane"),
         {"from_addr": None}),
    ]


def test_wait_while_the_table_is_light(orvane, host):
    host.answers["is_light"] = answers(True, True, True, False)
    host.answers["max_bets"] = [0] * 7
    play(orvane)
    assert names(host)[:9] == ["is_light", "mute", "speak_message", "sleep", "speak_message",
                               "is_light", "is_light", "is_light", "max_bets"]
    assert args_of("mute") == [("c", "t")] and args_of("sleep") == [(7,)]


@pytest.mark.parametrize("progression, placements, balance, outcome", [
    ([13.5, 6.5], 2, 80.0, "Table Limit"),   # 86.5 - 6.5 lands on the floor of 80: played
    ([13.6, 6.5], 1, 86.4, "Table Limit"),   # 86.4 - 6.5 would go below it
    ([20], 1, 80, "Table Limit"),
    ([20.01], 0, 100, "Tied"),
])
def test_loss_floor_before_betting(orvane, host, progression, placements, balance, outcome):
    deal(host, [0, 0, 0])
    play(orvane, number=[[5], progression], initial_balance=100, goal=50, max_loss=20)
    assert len(stakes()) == placements
    assert record()[6:8] == [balance, outcome]


def test_goal_reached_exactly_by_a_win_ends_the_play(orvane, host):
    deal(host, [16, 16, 16])
    play(orvane, number=[list(range(1, 17)), [1]], base_unit=0.5, initial_balance=100, goal=10)
    assert len(stakes()) == 1
    assert record()[6:8] == [110.0, "Won"]


@pytest.mark.parametrize("goal, max_loss, outcome", [(0, 30, "Won"), (-5, 30, "Won"),
                                                     (20, -10, "Lost")])
def test_stop_at_the_first_pass(orvane, host, goal, max_loss, outcome):
    deal(host, [0])
    play(orvane, initial_balance=100, goal=goal, max_loss=max_loss)
    assert "can_I_bet" not in names(host) and "max_bets" not in names(host)
    assert args_of("save_balance") == [([0],), ([100],)]
    assert record()[7] == outcome


def test_hits_pay_36_and_restart_the_progression(orvane, host):
    deal(host, [20, 30, 7, 0])
    play(orvane, number=7, initial_balance=100)
    assert stakes() == [1.0, 1.0, 2.0, 1.0]
    assert args_of("save_balance") == [([0, 1, 2, 3, 4],), ([100, 87.0, 74.0, 120.0, 107.0],)]


@pytest.mark.parametrize("can_bet, closed, read, placed, spins, balances", [
    # No bet in the first pass: its result (a chosen number) is read and only counts the spin.
    ((False, True, True, True), (True, True), [5, 0], [1.0], [1, 2], [1000, 999.0]),
    # Bets closed without a result: the next pass lays the same stake again.
    ((True, True, True), (False, True), [0], [1.0, 1.0], [0, 0, 1], [1000, 999.0, 998.0]),
    # Closed, but the table did not open again: no result either.
    ((True, False, True, True), (True, True), [0], [1.0, 1.0], [0, 0, 1], [1000, 999.0, 998.0]),
])
def test_the_spin_cycle(orvane, host, can_bet, closed, read, placed, spins, balances):
    deal(host, read)
    host.answers["can_I_bet"] = answers(*can_bet)
    host.answers["bet_time_closed"] = answers(*closed)
    play(orvane, number=[[5], [1, 7]])
    assert args_of("save_balance") == [(spins,), (balances,)]
    assert stakes() == placed
    assert len(args_of("result_check")) == len(read)


def test_chart_calls(orvane, host):
    deal(host, [0, 5])
    play(orvane, number=[[5], [1, 2]], initial_balance=100, liveStats=True)
    chart = [(n, a) for n, a, _ in host.calls
             if n in ("LiveGraph", "update_graph", "keep_alive", "run")]
    assert chart == [
        ("LiveGraph", ("Live Stats", "Orvane", "assets/Rotanda_logo.ico", 100)),
        ("update_graph", ("Orvane", [0], [100], 0)), ("keep_alive", ()),
        ("update_graph", ("Orvane", [0], [100], 1.0)), ("keep_alive", ()),
        ("update_graph", ("Orvane", [0, 1], [100, 99.0], 2.0)), ("keep_alive", ()),
        ("update_graph", ("Orvane", [0, 1, 2], [100, 99.0, 169.0], 0)), ("keep_alive", ()),
        ("run", ()),
    ]
    assert host.calls[-1][0] == "run" and names(host).index("LiveGraph") == 1


def test_chart_is_handed_the_growing_lists_themselves(orvane, host, monkeypatch):
    seen = []

    class Chart:
        def __init__(self, *args):
            pass

        def update_graph(self, label, xs, ys, stake):
            seen.append((xs, ys))

        def keep_alive(self):
            pass

        def run(self):
            pass

    monkeypatch.setattr(orvane, "Live_Graph", type("Live_Graph", (), {"LiveGraph": Chart}))
    deal(host, [0, 0])
    play(orvane, liveStats=True)
    first, *growing = seen
    xs, ys = growing[0]
    assert all(a is xs and b is ys for a, b in growing) and first[0] is not xs
    assert args_of("save_balance") == [(xs,), (ys,)]
    assert args_of("save_balance")[0][0] is xs


def test_no_chart_without_live_stats(orvane, host):
    deal(host, [0, 0])
    play(orvane, liveStats=0)
    assert not {"LiveGraph", "update_graph", "keep_alive", "run"} & set(names(host))
    assert host.calls[-1][0] == "send_email"


class Flips:
    """A liveStats that is false when the chart would be opened and true afterwards."""

    def __init__(self):
        self.asked = 0

    def __bool__(self):
        self.asked += 1
        return self.asked > 1


def test_live_stats_turning_true_without_a_chart(orvane, host):
    deal(host, [0])
    with pytest.raises(UnboundLocalError, match="live_graph"):
        play(orvane, liveStats=Flips())
    assert not ended_in_results()


class Boom(Exception):
    pass


HOST_STEPS = ["is_light", "mute", "speak_message", "LiveGraph", "update_graph", "keep_alive",
              "max_bets", "can_I_bet", "optimize_bet_placement", "find_best_combination",
              "click_at_base_unit", "click_on_number", "bet_time_closed", "result_check",
              "format_time", "save_balance", "save_data", "send_email", "run"]
END_STEPS = ["format_time", "save_balance", "save_data", "send_email", "run"]


@pytest.mark.parametrize("step", HOST_STEPS)
def test_a_failing_host_call_ends_the_play_unchanged(orvane, host, step):
    boom = Boom(step)

    def fail(*args, **kwargs):
        raise boom

    deal(host, [0, 0])
    host.answers["is_light"] = answers(True, False)
    host.answers[step] = fail
    with pytest.raises(Boom) as caught:
        play(orvane, liveStats=True)
    assert caught.value is boom
    assert host.calls[-1][0] == step
    done = [n for n in names(host) if n in END_STEPS]
    if step in END_STEPS:
        assert done[-1] == step and done.count(step) == 1
    else:
        assert done == []


def test_a_failing_pause_ends_the_play(orvane, host, monkeypatch):
    boom = Boom("sleep")

    def sleep(seconds):
        host.calls.append(("sleep", (seconds,), {}))
        if seconds == 0.2:
            raise boom

    monkeypatch.setattr(time, "sleep", sleep)
    deal(host, [0])
    with pytest.raises(Boom) as caught:
        play(orvane)
    assert caught.value is boom
    assert names(host)[-2:] == ["bet_time_closed", "sleep"]


@pytest.mark.parametrize("limits, error", [([], IndexError), (["x"], TypeError),
                                           (5, TypeError), (None, TypeError)])
def test_unusable_table_limits_end_the_play(orvane, host, limits, error):
    host.answers["max_bets"] = limits
    with pytest.raises(error):
        play(orvane)
    assert names(host) == ["is_light", "max_bets"]
