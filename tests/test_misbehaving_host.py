"""Hosts that misbehave during a live play: answers of the wrong type, operations that raise
(also outside the Exception family), operations that block while another thread works, and
operations that call back into the module. The play either does what the plain-Python model
does with the same answers, or ends with a clear exception; nothing is saved twice and
nothing is lost."""

import json
import math
import random
import threading
import time
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

from live_table import DEFAULTS, deal
from reference_live import reference_strategy
from reference_run import reference_optimal, reference_percentage, reference_simulator
from support.fake_table import InstantTable
from support.values import Explosive

END = ["save_balance", "save_balance", "save_data", "send_email"]
EXPLOSIVE = Explosive()  # one object, so both runs log the same thing
RESULTS = [5, 0, 17, 0]


class Halt(BaseException):
    """Outside the Exception family: nothing may catch it."""


class InterruptingPocket:
    def __int__(self):
        raise Halt("from __int__")

    def __repr__(self):  # test ids must not carry an address
        return "InterruptingPocket()"


class Triples(dict):
    def items(self):
        return [(1, 1, 1)]


class Then:
    """Scripted answers: `values` for the first calls, then the fake's own answer."""

    def __init__(self, *values):
        self.values = values

    def script(self, default):
        it = iter(self.values)
        missing = object()

        def answer(*args, **kwargs):
            value = next(it, missing)
            if value is not missing:
                return value
            return default(*args, **kwargs) if callable(default) else default
        return answer


def gen_limits():
    return (x for x in [100] * 7)


# Each case: the answers to script, made afresh for each run. A value is the answer, a
# callable gets the call's arguments, `Then(...)` gives its values first.
FLAGS = [math.nan, "", [0], b"\0", 10**400, np.bool_(True), np.array([1, 2]), EXPLOSIVE]
CASES = {
    **{f"{op} {v!r}": {op: Then(v)} for op in ("is_light", "can_I_bet", "bet_time_closed")
       for v in FLAGS},
    **{f"max_bets {v!r}": {"max_bets": Then(v)} for v in [
        None, 5, [], ["x"], {0: 5}, "abc", [math.nan] * 7, [EXPLOSIVE] * 7,
        np.array([100] * 7), [10**400] * 7, [Decimal(100)] * 7, [None] * 7]},
    "max_bets a generator": {"max_bets": lambda casino, table: gen_limits()},
    **{f"optimize_bet_placement {v!r}": {"optimize_bet_placement": v} for v in [
        None, 5, "Old way ", np.str_("Old way"), "ab", ([1], [0]), ([1, 2], [0]),
        ((1,), (True,)), ([0.0], [3]), ([EXPLOSIVE], [0]), ([1], [2.0]), ([1], [-3]),
        [[1], [1], [1]], {1: 1, 2: 2}, (np.array([1, 0]), np.array([0, 2]))]},
    **{f"find_best_combination {v!r}": {"find_best_combination": v} for v in [
        None, [(1, 1)], {1: "2"}, {1: 2.0}, {1: -1}, {1: True}, {EXPLOSIVE: 1},
        {1: np.int64(2)}]},
    "find_best_combination pairs of three": {"find_best_combination": Triples()},
    **{f"format_time {v!r}": {"format_time": v} for v in [None, EXPLOSIVE, [1]]},
    **{f"{op} ignored": {"is_light": Then(True), op: EXPLOSIVE} for op in [
        "mute", "speak_message", "click_at_base_unit", "click_on_number", "save_balance",
        "save_data", "send_email"]},
    "click_at_double ignored": {"optimize_bet_placement": ([1], [1]), "click_at_double": EXPLOSIVE},
    **{f"result_check {v!r}": {"results": [v, 5, 0]} for v in [
        None, "17", " 5 ", 5.9, b"5", [5], 10**400, math.nan, math.inf, EXPLOSIVE,
        np.int64(5), np.float64(17.2), Decimal("5"), Fraction(11, 2), "5.0", True,
        InterruptingPocket()]},
}


FAKE_DEFAULTS = {"is_light": False, "can_I_bet": True, "bet_time_closed": True}


def run(host, fn, case, **overrides):
    """A play on a freshly scripted table: (result or error, every host call and pause)."""
    host.reset()
    script = dict(case)
    table = deal(host, script.pop("results", RESULTS))
    defaults = {**FAKE_DEFAULTS, "max_bets": table.max_bets}
    for op, answer in script.items():
        host.answers[op] = answer.script(defaults[op]) if isinstance(answer, Then) else answer
    try:
        result = ("returned", fn(**{**DEFAULTS, **overrides}))
    except BaseException as e:
        result = ("raised", type(e), str(e))
    return result, list(host.calls)


def model(orvane):
    return lambda **kw: reference_strategy(orvane, **kw)


def ends_cleanly(result, calls):
    """A failed play saved nothing; a finished one saved and sent each thing once."""
    ended = [c[0] for c in calls if c[0] in END]
    return ended == ([] if result[0] == "raised" else END)


@pytest.mark.usefixtures("no_sleep")
@pytest.mark.parametrize("case", CASES)
def test_wrong_answers_as_the_model_reads_them(orvane, host, case):
    got = run(host, orvane.Orvane_Strategy, CASES[case], liveStats=True)
    expected = run(host, model(orvane), CASES[case], liveStats=True)
    assert repr(got) == repr(expected)
    assert ends_cleanly(*got)


HOST_STEPS = ["is_light", "mute", "speak_message", "LiveGraph", "update_graph", "keep_alive",
              "max_bets", "can_I_bet", "optimize_bet_placement", "find_best_combination",
              "click_at_base_unit", "click_on_number", "click_at_double", "bet_time_closed",
              "result_check", "format_time", "save_balance", "save_data", "send_email", "run",
              "sleep"]


@pytest.mark.parametrize("step", HOST_STEPS)
def test_an_interrupt_anywhere_passes_through_unchanged(orvane, host, monkeypatch, step):
    halt = Halt(step)

    def fail(*args, **kwargs):
        raise halt

    def sleep(seconds):
        host.calls.append(("sleep", (seconds,), {}))
        if step == "sleep" and seconds == 0.2:
            raise halt

    monkeypatch.setattr(time, "sleep", sleep)
    case = {"is_light": Then(True)}
    if step == "click_at_double":
        case["optimize_bet_placement"] = ([1], [1])
    if step != "sleep":
        case[step] = fail
    got = run(host, orvane.Orvane_Strategy, case, liveStats=True)
    assert got[0] == ("raised", Halt, step)
    assert got[1][-1][0] == step
    assert repr(got) == repr(run(host, model(orvane), case, liveStats=True))
    ended = [c[0] for c in got[1] if c[0] in END]
    assert ended == END[:len(ended)]
    if step not in END + ["format_time", "run"]:
        assert ended == []


# ---- blocking and re-entrant hosts: each play at a table of its own ----

class Table(InstantTable):
    """A recording table of its own. `hooks[name](table, *args)` runs first at each call of
    that operation (to block, or to call back into the module)."""

    plan = ([1, 2], [1, 0])

    def __init__(self, results, hooks=None):
        super().__init__(results)
        self.calls = []
        self.hooks = hooks or {}

    def _log(self, name, *args, **kwargs):
        self.calls.append((name, args, kwargs))
        hook = self.hooks.get(name)
        if hook:
            hook(self, *args)

    def called(self, name, *args):
        if name == "save_balance":
            args = (list(args[0]),)
        elif name == "save_data":
            args = (args[0][1:],)  # the date aside
        self._log(name, *args)

    def sleep(self, seconds):
        self._log("sleep", seconds)

    # the chart
    def LiveGraph(self, *args):
        self._log("LiveGraph", *args)
        return self

    def update_graph(self, label, xs, ys, stake):
        self._log("update_graph", label, list(xs), list(ys), stake)

    def keep_alive(self):
        self._log("keep_alive")

    def run(self):
        self._log("run")

    def saved(self):
        return [c for c in self.calls if c[0] in END]


class Router:
    """Stands for the host modules and time.sleep: each call goes to the table that the
    calling thread plays at, the innermost one for a play inside a play."""

    def __init__(self):
        self.local = threading.local()

    def tables(self):
        if not hasattr(self.local, "stack"):
            self.local.stack = []
        return self.local.stack

    def __getattr__(self, name):
        return getattr(self.tables()[-1], name)

    def play(self, orvane, table, **overrides):
        self.tables().append(table)
        try:
            return orvane.Orvane_Strategy(**{**DEFAULTS, "liveStats": True, **overrides})
        finally:
            self.tables().pop()


@pytest.fixture
def router(orvane, monkeypatch):
    r = Router()
    monkeypatch.setattr(orvane, "Rotanda", r)
    monkeypatch.setattr(orvane, "Live_Graph", r)
    monkeypatch.setattr(time, "sleep", lambda s: r.sleep(s))
    return r


A = dict(number=[[5, 17], [1, 2]])
B = dict(number=[[8], [3]], casino="second", base_unit=0.5)
A_RESULTS, B_RESULTS = [5, 0, 0, 17], [8, 1, 8]


def solo(router, orvane, results, **play):
    table = Table(results)
    router.play(orvane, table, **play)
    return table.calls


@pytest.mark.parametrize("op", ["is_light", "can_I_bet", "bet_time_closed", "result_check",
                                "max_bets", "click_on_number", "sleep", "update_graph",
                                "save_data", "send_email"])
def test_a_blocking_host_call_waits_while_another_play_runs(orvane, router, op):
    """The operation's first call blocks until a second play, on another thread, has run to
    its end; then the first play goes on as if nothing had happened."""
    expected_a = solo(router, orvane, A_RESULTS, **A)
    expected_b = solo(router, orvane, B_RESULTS, **B)
    done = threading.Event()
    other = Table(B_RESULTS)
    errors = []

    def second_play():
        try:
            router.play(orvane, other, **B)
        except BaseException as e:  # reported below, not lost in the thread
            errors.append(e)
        finally:
            done.set()

    def block(table, *args):
        if not done.is_set() and not hasattr(table, "thread"):
            table.thread = threading.Thread(target=second_play)
            table.thread.start()
            assert done.wait(timeout=60), "the second play never ended"

    table = Table(A_RESULTS, {op: block})
    router.play(orvane, table, **A)
    table.thread.join()
    assert errors == []
    assert table.calls == expected_a and other.calls == expected_b
    assert len(table.saved()) == len(other.saved()) == 4


@pytest.mark.parametrize("op", ["is_light", "result_check", "click_on_number", "update_graph",
                                "save_data"])
def test_a_host_call_that_plays_a_nested_play(orvane, router, op):
    expected_a = solo(router, orvane, A_RESULTS, **A)
    expected_b = solo(router, orvane, B_RESULTS, **B)
    inner = Table(B_RESULTS)

    def nested(table, *args):
        if not inner.calls:
            router.play(orvane, inner, **B)

    table = Table(A_RESULTS, {op: nested})
    router.play(orvane, table, **A)
    assert table.calls == expected_a and inner.calls == expected_b
    assert len(table.saved()) == len(inner.saved()) == 4


@pytest.mark.parametrize("call", [
    lambda o: o.Orvane_Simulator(1, 100, 20, 100),
    lambda o: o.Orvane_Percentage(1, 100, 20, 100, "u", True),
    lambda o: o.process_orvane_data({"orvane_numbers": "8; 11", "orvane_progression": "2"}),
    lambda o: o.Orvane_Simulator(1, 100, 20),  # an error inside, handled by the host
], ids=["simulator", "percentage", "form", "failing call"])
def test_a_host_call_that_uses_the_module(orvane, router, call):
    expected = solo(router, orvane, A_RESULTS, **A)
    answers = []

    def use(table, *args):
        try:
            answers.append(call(orvane))
        except TypeError as e:
            answers.append(type(e))

    table = Table(A_RESULTS, {"result_check": use})
    router.play(orvane, table, **A)
    assert table.calls == expected and len(answers) == 4


def test_a_nested_play_that_fails_ends_both(orvane, router):
    inner = Table([])  # no spin left: the table limit is 0, and its max_bets raises below

    def broken(table, *args):
        raise LookupError("table closed")

    inner.hooks["max_bets"] = broken
    table = Table(A_RESULTS, {"result_check": lambda t, *a: router.play(orvane, inner, **B)})
    with pytest.raises(LookupError, match="table closed"):
        router.play(orvane, table, **A)
    assert table.saved() == [] and inner.saved() == []


def test_a_host_that_swaps_itself_mid_play(orvane, router, monkeypatch, host):
    """Every use looks the host up anew: after the swap the play goes on at the new one."""
    host.reset()
    deal(host, [0, 0])
    import Rotanda

    def swap(table, *args):
        monkeypatch.setattr(orvane, "Rotanda", Rotanda)

    table = Table(A_RESULTS, {"click_on_number": swap})
    router.play(orvane, table, **A)
    at_table = [c[0] for c in table.calls if hasattr(Rotanda, c[0])]
    assert at_table[-1] == "click_on_number" and at_table.count("click_on_number") == 1
    assert [c[0] for c in host.calls if c[0] in END] == END


def test_a_host_that_removes_itself_mid_play(orvane, router, monkeypatch):
    def remove(table, *args):
        monkeypatch.delattr(orvane, "Rotanda")

    table = Table(A_RESULTS, {"result_check": remove})
    with pytest.raises(NameError, match="name 'Rotanda' is not defined"):
        router.play(orvane, table, **A)
    assert table.saved() == []


# ---- the saved form and a failing host ----

@pytest.mark.usefixtures("no_sleep")
@pytest.mark.parametrize("step", ["is_light", "can_I_bet", "result_check", "save_data"])
def test_a_failed_play_leaves_its_form_consumed_and_the_next_one_plays(orvane, host, tmp_path,
                                                                       monkeypatch, step):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    form = tmp_path / "Quillon_Roulette" / "form_data.txt"
    form.parent.mkdir()
    form.write_text(json.dumps({"orvane_numbers": "8, 11", "orvane_progression": "2"}))

    def fail(*args, **kwargs):
        raise LookupError(step)

    host.reset()
    deal(host, [0, 0])
    host.answers[step] = fail
    with pytest.raises(LookupError):
        orvane.Orvane_Strategy(**{**DEFAULTS, "number": 0})
    # The form was read and emptied, as a form always is; the host resubmits it.
    assert form.read_text() == ""
    names = [c[0] for c in host.calls]
    assert "send_email" not in names and names.count("save_data") == (step == "save_data")
    form.write_text(json.dumps({"orvane_numbers": "8, 11", "orvane_progression": "2"}))
    host.reset()
    deal(host, [0, 0])
    orvane.Orvane_Strategy(**{**DEFAULTS, "number": 0})
    assert [c[0] for c in host.calls if c[0] in END] == END
    assert [a[2] for n, a, _ in host.calls if n == "click_on_number"][:2] == [8, 11]


class Chart:
    """A chart whose operations are what the host made them."""

    def __init__(self, **parts):
        self.__dict__.update(parts)


CHARTS = {
    "no chart object": lambda *args: None,
    "update_graph not callable": lambda *args: Chart(update_graph=5, keep_alive=lambda: None),
    "no keep_alive": lambda *args: Chart(update_graph=lambda *a: None),
    "run missing": lambda *args: Chart(update_graph=lambda *a: None, keep_alive=lambda: None),
    "answers ignored": lambda *args: Chart(update_graph=lambda *a: EXPLOSIVE,
                                           keep_alive=lambda: EXPLOSIVE, run=lambda: EXPLOSIVE),
    "LiveGraph not callable": None,
}


@pytest.mark.usefixtures("no_sleep")
@pytest.mark.parametrize("chart", CHARTS)
def test_a_chart_of_the_wrong_kind(orvane, host, monkeypatch, chart):
    monkeypatch.setattr(orvane, "Live_Graph", Chart(LiveGraph=CHARTS[chart]))
    got = run(host, orvane.Orvane_Strategy, {}, liveStats=True)
    assert repr(got) == repr(run(host, model(orvane), {}, liveStats=True))
    ended = [c[0] for c in got[1] if c[0] in END]
    # Only a chart that fails at its last call, run, comes after the results were handed over.
    assert ended == (END if chart in ("run missing", "answers ignored") else [])
    assert (got[0][0] == "returned") == (chart == "answers ignored")


# ---- the base-unit search and a host that calls back or blocks ----

def test_base_units_from_a_host_that_runs_a_simulation_first(orvane, host, capsys):
    def units(casino, table, currency):
        orvane.Orvane_Simulator(1, 100, 20, 100)
        return [0.5, 5]

    host.answers["get_base_units"] = units
    random.seed(7)
    got = orvane.Orvane_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 30, "u")
    random.seed(7)
    reference_simulator(1, 100, 20, 100)
    assert got == reference_optimal([0.5, 5], 100, 20, 30)


def test_base_units_from_a_host_that_waits_for_another_estimate(orvane, host, capsys):
    done, other = threading.Event(), []

    def estimate():
        try:
            other.append(orvane.Orvane_Percentage(0.5, 100, 20, 100, "u", True))
        finally:
            done.set()

    def units(casino, table, currency):
        thread = threading.Thread(target=estimate)
        thread.start()
        assert done.wait(timeout=60), "the other estimate never ended"
        thread.join()
        return [0.5, 5]

    host.answers["get_base_units"] = units
    random.seed(8)
    got = orvane.Orvane_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 30, "u")
    random.seed(8)
    assert other == [reference_percentage(0.5, 100, 20, 100)]
    assert got == reference_optimal([0.5, 5], 100, 20, 30)
