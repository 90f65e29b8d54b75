"""The estimation's native path: the same answers, percentages and generator state as the
interpreted path and the plain-Python model, and every replacement on the way honoured."""

import math
import random
import signal
import sys
from decimal import Decimal
from fractions import Fraction

import _random
import pytest
from hypothesis import given, settings, strategies as st

from reference_run import reference_optimal, reference_percentage, reference_simulator

nan, inf = math.nan, math.inf


class Forwarding:
    """A thin stand-in for the `random` module: the very same draws, but not the module."""

    def __init__(self, target=random):
        self.target = target
        self.calls = 0

    def randint(self, a, b):
        self.calls += 1
        return self.target.randint(a, b)


def outcome(seed, fn, generator=random):
    generator.seed(seed)
    value = fn()
    return value, generator.getstate()


@pytest.fixture
def interpreted(orvane, monkeypatch):
    """Calls `fn` with Orvane's `random` rebound to a forwarding object."""
    def run(fn):
        forwarding = Forwarding()
        monkeypatch.setattr(orvane, "random", forwarding)
        try:
            return fn()
        finally:
            monkeypatch.setattr(orvane, "random", random)
    return run


# Argument sets for single runs: types and their mixes, both loop tests at their boundaries,
# NaN and infinities in each place, ints at the edge of what the native path takes and past it.
RUN_ARGS = [
    (1, 100, 20, 100),
    (0.1, 100, 20, 100),
    (0.1, 100.0, 20.0, 100.0),
    (1, 100.0, 20, 100),
    (1, 100, 20.5, 100),
    (1, 100, 20, 100.5),
    (0.25, 37.5, 7, 30.25),
    (0.07, 10, 1.01, 9.1),
    (0.5, 100.0, 20.5, 6.5),              # the loss limit is exactly one full stake
    (0.5, 100.0, 20.5, 6.499999999999999),  # a hair below: no spin
    (1, 100, 23, 13), (1, 100, 24, 13),
    (1, 100, 0, 100), (1, 100, -5, 100), (0.1, 100, -0.0, 100),
    (0.1, 0.1, 0.2, 1.3),                  # the goal balance is 0.30000000000000004
    (0.1, 100, 20.000000000000004, 100),
    (0.001, 10, 1, 10),                    # deep progressions: steps worked out on the way
    (True, 100, 20, 100), (1, True, 20, 27), (1, 100, True, 100),
    (nan, 100, 20, 100), (1, nan, 20, 100), (1, 100, nan, 100), (1, 100, 20, nan),
    (inf, 100, 20, 100), (1, inf, 20, 100), (1, -inf, 20, 100), (1, 100, -inf, 100),
    (1, 100, inf, 100), (5, 100, 20, inf),
    (1e-300, 1e-290, 1e-298, 1e-296),
    (1, 2**50, 20, 100), (1, 2**50 + 1, 20, 100), (1, 100, 20, -2**50),
    (1, 2**53 + 3, 20, 12),                # no double holds it: 2**53 + 3 >= 2**53 + 4 is false
    (3, 10**20, 50, 10**20),
    (2**40, 0, 2**41, inf),                # int stakes outgrow the native range on long streaks
    (2**40, 2**49, 2**41, 2**48),          # int amounts at the edge of the native range
    (2**40, 2**50, 2**41, 2**48),          # a goal balance past it
    (Decimal("0.1"), Decimal(100), Decimal(20), Decimal(100)),
    (Fraction(1, 10), 100, 20, 100),
]


@pytest.mark.parametrize("args", RUN_ARGS, ids=repr)
def test_runs_agree_with_the_interpreted_path_and_the_model(orvane, interpreted, args):
    for seed in range(30):
        native = outcome(seed, lambda: [orvane.Orvane_Simulator(*args) for _ in range(5)])
        generic = outcome(seed, lambda: interpreted(
            lambda: [orvane.Orvane_Simulator(*args) for _ in range(5)]))
        model = outcome(seed, lambda: [reference_simulator(*args) for _ in range(5)])
        assert native == generic == model


PERCENTAGE_ARGS = [
    (1, 100, 20, 100), (0.1, 100, 20, 100), (0.5, 100.0, 20.5, 6.5), (0.001, 10, 1, 10),
    (2**40, 0, 2**41, inf), (1, 100, 0, 100), (5, 100, 20, 4), (nan, 100, 20, 100),
    (1, 100, 20, nan), (1, 2**50 + 1, 20, 100), (1, 2**53 + 3, 20, 12), (1, 2**53 + 3, 20, 14),
]


@pytest.mark.parametrize("args", PERCENTAGE_ARGS, ids=repr)
@pytest.mark.parametrize("seed", [0, 11, 2024])
def test_percentages_agree(orvane, interpreted, args, seed):
    native = outcome(seed, lambda: orvane.Orvane_Percentage(*args, "u", True))
    generic = outcome(seed, lambda: interpreted(lambda: orvane.Orvane_Percentage(*args, "u", True)))
    model = outcome(seed, lambda: reference_percentage(*args))
    assert native == generic == model
    assert type(native[0]) is float


def test_optimal_base_unit_agrees(orvane, host, capsys):
    units = [0.1, 0.2, 0.5, 1, 2, 5, 10, 25, 500]
    host.answers["get_base_units"] = units
    native = outcome(7, lambda: orvane.Orvane_Optimal_Base_Unit("c", "t", "EUR", 150, 30, 120, "u"))
    model = outcome(7, lambda: reference_optimal(units, 150, 30, 120))
    assert native == model
    assert capsys.readouterr().out == "Please wait while calculating the optimal base unit ...\n"


amounts = st.one_of(
    st.integers(min_value=0, max_value=300),
    st.floats(min_value=0, max_value=300, allow_nan=False),
    st.decimals(min_value=0, max_value=300, places=2).map(float),
)


@settings(max_examples=60, deadline=None)
@given(base_unit=st.one_of(st.integers(1, 5), st.floats(0.05, 5), st.sampled_from([0.1, 0.2, 0.5])),
       initial_balance=amounts, goal=st.one_of(amounts, st.floats(-5, 0)), max_loss=amounts,
       seed=st.integers(0, 2**32))
def test_arbitrary_amounts_agree(orvane, base_unit, initial_balance, goal, max_loss, seed):
    args = (base_unit, initial_balance, goal, min(max_loss, 60 * base_unit + 20))
    native = outcome(seed, lambda: [orvane.Orvane_Simulator(*args) for _ in range(3)])
    model = outcome(seed, lambda: [reference_simulator(*args) for _ in range(3)])
    assert native == model


# ---- replacements on the way to the draws are honoured ----

def counting(fn, counter):
    def wrapper(*args):
        counter.append(args)
        return fn(*args)
    return wrapper


def replace_module_randint(monkeypatch, calls):
    monkeypatch.setattr(random, "randint", counting(random.randint, calls))
    return random


def replace_class_getrandbits(monkeypatch, calls):
    monkeypatch.setattr(random.Random, "getrandbits", counting(_random.Random.getrandbits, calls),
                        raising=False)
    return random


def replace_base_getrandbits(monkeypatch, calls):
    monkeypatch.setattr(_random.Random, "getrandbits", counting(_random.Random.getrandbits, calls))
    return random


def replace_class_randbelow(monkeypatch, calls):
    monkeypatch.setattr(random.Random, "_randbelow", counting(random.Random._randbelow, calls))
    return random


def replace_instance_randrange(monkeypatch, calls):
    monkeypatch.setattr(random._inst, "randrange", counting(random._inst.randrange, calls),
                        raising=False)
    return random


def subclass_getrandbits(monkeypatch, calls):
    class Counting(random.Random):
        def getrandbits(self, k):
            calls.append(k)
            return super().getrandbits(k)

    generator = Counting()
    monkeypatch.setattr(random, "_inst", generator)
    monkeypatch.setattr(random, "randint", generator.randint)
    return generator


def replace_randrange_code(monkeypatch, calls):
    # The new code runs in the random module's namespace and finds the list there.
    def randrange(self, start, stop=None, step=1):
        _orvane_test_calls.append((start, stop))  # noqa: F821
        return start + self._randbelow(stop - start)
    monkeypatch.setattr(random, "_orvane_test_calls", calls, raising=False)
    monkeypatch.setattr(random.Random.randrange, "__code__", randrange.__code__)
    return random


@pytest.mark.parametrize("replace", [
    replace_module_randint, replace_class_getrandbits, replace_base_getrandbits,
    replace_class_randbelow, replace_instance_randrange, subclass_getrandbits,
    replace_randrange_code,
])
def test_replacements_are_called(orvane, monkeypatch, replace):
    calls = []
    generator = replace(monkeypatch, calls)
    args = (0.1, 100, 20, 100)

    def with_calls(seed, fn):
        calls.clear()
        return outcome(seed, fn, generator), len(calls)

    native = with_calls(3, lambda: [orvane.Orvane_Simulator(*args) for _ in range(20)])
    model = with_calls(3, lambda: [reference_simulator(*args) for _ in range(20)])
    assert native == model and model[1] > 0
    native = with_calls(4, lambda: orvane.Orvane_Percentage(*args, "u", True))
    model = with_calls(4, lambda: reference_percentage(*args))
    assert native == model


def test_a_class_randint_that_random_randint_never_calls_changes_nothing(orvane, monkeypatch):
    # random.randint is bound to the function the module was loaded with.
    calls = []
    monkeypatch.setattr(random.Random, "randint", counting(random.Random.randint, calls))
    args = (1, 100, 20, 100)
    assert outcome(5, lambda: [orvane.Orvane_Simulator(*args) for _ in range(20)]) == \
        outcome(5, lambda: [reference_simulator(*args) for _ in range(20)])
    assert calls == []


def spins_of(args, seed, runs=1):
    calls = []
    random.seed(seed)
    for _ in range(runs):
        reference_simulator(*args, randint=counting(random.randint, calls))
    return len(calls)


def test_a_tracer_sees_every_draw(orvane):
    args, seen = (0.1, 100, 20, 100), []

    def tracer(frame, event, arg):
        if event == "call" and frame.f_code is random.Random.randint.__code__:
            seen.append(frame.f_locals["b"])
        return None

    random.seed(9)
    sys.settrace(tracer)
    try:
        orvane.Orvane_Simulator(*args)
    finally:
        sys.settrace(None)
    assert seen == [36] * spins_of(args, 9) and seen


def test_a_monitoring_tool_sees_every_draw(orvane):
    mon = sys.monitoring
    tool = next(t for t in range(6) if mon.get_tool(t) is None)
    seen = []
    code = random.Random.randint.__code__
    mon.use_tool_id(tool, "orvane-test")
    try:
        mon.register_callback(tool, mon.events.PY_START,
                              lambda c, offset: seen.append(1) if c is code else None)
        mon.set_events(tool, mon.events.PY_START)
        random.seed(10)
        orvane.Orvane_Percentage(0.5, 100, 20, 100, "u", True)
    finally:
        mon.set_events(tool, 0)
        mon.register_callback(tool, mon.events.PY_START, None)
        mon.free_tool_id(tool)
    assert len(seen) == spins_of((0.5, 100, 20, 100), 10, runs=1000) > 0


# ---- the module's own functions, rebound ----

def test_simulator_rebound_for_half_the_runs(orvane, monkeypatch):
    original = orvane.Orvane_Simulator
    calls = []

    def simulator(*args):
        calls.append(args)
        if len(calls) == 500:
            monkeypatch.setattr(orvane, "Orvane_Simulator", original)
        return original(*args)

    monkeypatch.setattr(orvane, "Orvane_Simulator", simulator)
    args = (0.1, 100, 20, 100)
    native = outcome(12, lambda: orvane.Orvane_Percentage(*args, "u", True))
    assert len(calls) == 500
    assert native == outcome(12, lambda: reference_percentage(*args))


def test_another_function_of_the_module_is_not_the_simulator(orvane, monkeypatch):
    monkeypatch.setattr(orvane, "Orvane_Simulator", orvane.Orvane_Percentage)
    with pytest.raises(TypeError, match=r"Orvane_Percentage\(\) takes exactly 6 positional"):
        orvane.Orvane_Percentage(1, 100, 20, 100, "u", True)


def test_simulator_failing_half_way_leaves_the_draws_so_far(orvane, monkeypatch):
    original = orvane.Orvane_Simulator
    calls = []

    def simulator(*args):
        calls.append(args)
        if len(calls) == 500:
            raise RuntimeError("run 500")
        return original(*args)

    monkeypatch.setattr(orvane, "Orvane_Simulator", simulator)
    args = (0.1, 100, 20, 100)
    random.seed(13)
    with pytest.raises(RuntimeError, match="run 500"):
        orvane.Orvane_Percentage(*args, "u", True)
    after = random.getstate()
    random.seed(13)
    for _ in range(499):
        reference_simulator(*args)
    assert after == random.getstate()


def test_percentage_rebound_is_called_and_agrees(orvane, monkeypatch, host):
    units = [0.1, 0.5, 1, 5]
    host.answers["get_base_units"] = units
    original, calls = orvane.Orvane_Percentage, []
    monkeypatch.setattr(orvane, "Orvane_Percentage", counting(original, calls))
    native = outcome(14, lambda: orvane.Orvane_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 40, "u"))
    assert native == outcome(14, lambda: reference_optimal(units, 100, 20, 40))
    assert [c[0] for c in calls] == units


def test_percentage_failing_on_the_third_unit_leaves_the_draws_so_far(orvane, monkeypatch, host):
    units = [0.1, 0.5, 1, 2]
    host.answers["get_base_units"] = units
    original, calls = orvane.Orvane_Percentage, []

    def percentage(*args):
        calls.append(args)
        if len(calls) == 3:
            raise KeyError("third")
        return original(*args)

    monkeypatch.setattr(orvane, "Orvane_Percentage", percentage)
    random.seed(15)
    with pytest.raises(KeyError):
        orvane.Orvane_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 40, "u")
    after = random.getstate()
    random.seed(15)
    reference_percentage(0.1, 100, 20, 40)
    reference_percentage(0.5, 100, 20, 40)
    assert after == random.getstate()


@pytest.mark.parametrize("base_unit", [0, -2, 0.0, -0.1])
def test_percentage_refuses_a_base_unit_of_zero_or_less_on_the_first_run(orvane, base_unit):
    random.seed(16)
    before = random.getstate()
    with pytest.raises(ValueError, match=f"base_unit must be above 0, got {base_unit!r}"):
        orvane.Orvane_Percentage(base_unit, 100, 20, 100, "u", True)
    assert random.getstate() == before


# ---- interpreter code running in the middle: signal handlers ----

LONG = (0.01, 1000, 500, 1000)  # some 3.5 million spins per estimate


@pytest.fixture
def alarm():
    if not hasattr(signal, "setitimer"):
        pytest.skip("needs interval timers")
    previous = signal.getsignal(signal.SIGALRM)

    def arm(handler, seconds=0.002):
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, seconds)

    yield arm
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


def test_a_handler_that_swaps_random_half_way_is_honoured(orvane, alarm, monkeypatch):
    expected = outcome(17, lambda: orvane.Orvane_Percentage(*LONG, "u", True))
    forwarding = Forwarding()
    states = []

    def handler(signum, frame):
        states.append(random.getstate())
        monkeypatch.setattr(orvane, "random", forwarding)

    def forward(a, b):
        # The draws go through here from the handler on, until a while later it gives back.
        if not forwarding.calls:
            states.append(random.getstate())
        forwarding.calls += 1
        if forwarding.calls == 20000:
            orvane.random = random
        return random.randint(a, b)

    forwarding.randint = forward
    random.seed(17)
    alarm(handler)
    got = orvane.Orvane_Percentage(*LONG, "u", True)
    assert (got, random.getstate()) == expected
    assert forwarding.calls == 20000
    # The handler came between two spins of a run that goes on: its very next draw is the
    # first one through the new `random`.
    handler_state, first_forwarded = states
    assert handler_state == first_forwarded


def test_a_handler_that_raises_sees_and_leaves_the_draws_so_far(orvane, alarm):
    class Stop(Exception):
        pass

    seen = []

    def handler(signum, frame):
        seen.append(random.getstate())
        raise Stop

    random.seed(18)
    start = random.getstate()
    alarm(handler)
    with pytest.raises(Stop):
        orvane.Orvane_Percentage(*LONG, "u", True)
    assert seen == [random.getstate()]
    assert on_the_stream(start, seen[0])


def on_the_stream(start, state):
    """Whether `state` is where the stream from `start` stands right after a pocket draw:
    its words are one of the blocks the stream goes through, and the output before its
    position is one that randint(0, 36) keeps."""
    words, position = state[1][:624], state[1][624]
    block = random.Random()
    block.setstate(start)
    for _ in range(100_000):
        if block.getstate()[1][:624] == words:
            break
        block.setstate((3, block.getstate()[1][:624] + (624,), None))
        block.getrandbits(32 * 624)
    else:
        return False
    if not 1 <= position <= 624:
        return False
    block.setstate((3, words + (position - 1,), None))
    return block.getrandbits(32) >> 26 < 37
