"""Simulated runs and the estimates built on them, checked against a plain-Python model of
the same rules on the same random stream."""

import math
import random

import pytest

from reference_run import reference_optimal, reference_percentage, reference_simulator


class Draws:
    """A stand-in for the `random` module that deals scripted pockets and counts them."""

    def __init__(self, pockets):
        self.pockets = list(pockets)
        self.calls = []

    def randint(self, a, b):
        self.calls.append((a, b))
        return self.pockets.pop(0)


@pytest.fixture
def draws(orvane, monkeypatch):
    def install(pockets):
        fake = Draws(pockets)
        monkeypatch.setattr(orvane, "random", fake)
        return fake
    return install


@pytest.mark.parametrize("max_loss, pockets, answer, spins", [
    (100, [20, 20, 5], "yes", 3),   # loss, loss, a win at step 2 reaches 120
    (50, [20, 20], "no", 2),        # the third stake (26) would pass the loss limit
])
def test_worked_run(orvane, draws, max_loss, pockets, answer, spins):
    fake = draws(pockets)
    assert orvane.Orvane_Simulator(1, 100, 20, max_loss) == answer
    assert fake.calls == [(0, 36)] * spins and fake.pockets == []


@pytest.mark.parametrize("args, pockets, answer", [
    ((1, 100, 0, 100), [], "yes"),            # goal reached before any spin
    ((1, 100, -5, 100), [], "yes"),
    ((1, 100, 20, 12), [], "no"),             # not even one full stake fits
    ((1, 100, 20, 13), [0], "no"),            # one stake fits exactly; a loss ends it
    ((1, 100, 23, 13), [1], "yes"),           # a first-spin win adds 23 units
    ((1, 100, 23, 13), [13], "yes"),
    ((1, 100, 24, 13), [14], "no"),
    ((0.1, 100, 2.3, 1.3), [7], "yes"),       # 100 - 1.3 + 3.6
    ((1, 100, 20, 90), [0, 36, 14], "no"),    # after three losses the next stake is 3 * 13
    ((1, 100, 17, 91), [0, 36, 14, 2], "yes"),  # 48 - 39 + 108 = 117
])
def test_run_edges(orvane, draws, args, pockets, answer):
    fake = draws(pockets)
    assert orvane.Orvane_Simulator(*args) == answer
    assert fake.pockets == []


@pytest.mark.parametrize("args", [
    (math.nan, 100, 20, 100), (1, math.nan, 20, 100), (1, 100, math.nan, 100),
    (1, 100, 20, math.nan),
])
def test_nan_answers_no_without_a_spin(orvane, draws, args):
    fake = draws([])
    assert orvane.Orvane_Simulator(*args) == "no"
    assert fake.calls == []


@pytest.mark.parametrize("base_unit", [0, -1, 0.0, -0.5])
def test_base_unit_must_be_above_zero(orvane, draws, base_unit):
    fake = draws([])
    with pytest.raises(ValueError, match=repr(base_unit)):
        orvane.Orvane_Simulator(base_unit, 100, 20, 100)
    assert fake.calls == []


@pytest.mark.parametrize("args", [("1", 100, 20, 100), (1, None, 20, 100), (1, 100, [], 100)])
def test_arithmetic_errors_propagate(orvane, args):
    with pytest.raises(TypeError):
        orvane.Orvane_Simulator(*args)


SETTINGS = [
    (1, 100, 20, 100),
    (0.1, 100, 20, 100),
    (0.5, 100.0, 20.5, 6.5),
    (2, 100, 20, 26),
    (0.25, 37.5, 7, 30.25),
    (3, 10**20, 50, 10**20),       # big ints stay exact ints
    (1, 100, 20.000000000000004, 100.0),
    (0.07, 10, 1.01, 9.1),
    (1, math.inf, 20, 100),
    (5, 100, 20, math.inf),
    (True, 100, 20, 100),
]


@pytest.mark.parametrize("args", SETTINGS)
def test_same_answers_and_generator_state_as_the_model(orvane, args):
    for seed in range(40):
        random.seed(seed)
        expected = [reference_simulator(*args) for _ in range(5)]
        after = random.getstate()
        random.seed(seed)
        assert [orvane.Orvane_Simulator(*args) for _ in range(5)] == expected
        assert random.getstate() == after


@pytest.mark.parametrize("args", [(1, 100, 20, 100), (0.1, 100, 20, 100), (2, 100, 20, 26)])
@pytest.mark.parametrize("seed", [0, 7])
def test_percentage_matches_the_model(orvane, capsys, args, seed):
    random.seed(seed)
    expected = reference_percentage(*args)
    after = random.getstate()
    random.seed(seed)
    got = orvane.Orvane_Percentage(*args, "player", True)
    assert got == expected and type(got) is float
    assert random.getstate() == after
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("args, value", [((1, 100, 0, 100), 100.0), ((5, 100, 20, 4), 0.0)])
def test_percentage_edges(orvane, args, value):
    assert orvane.Orvane_Percentage(*args, None, True) == value


@pytest.mark.parametrize("flag, printed", [
    (False, True), (0, True), (None, True), ("", True), (True, False), (1, False),
])
def test_progress_line(orvane, capsys, flag, printed):
    orvane.Orvane_Percentage(1, 100, 0, 100, "u", flag)
    line = "Please wait while calculating the probability ...\n"
    assert capsys.readouterr().out == (line if printed else "")


def test_percentage_looks_up_the_simulator_at_every_run(orvane, monkeypatch):
    answers = iter(["yes"] * 453 + ["no"] * 547)
    seen = []

    def fake(*args):
        seen.append(args)
        return next(answers)

    monkeypatch.setattr(orvane, "Orvane_Simulator", fake)
    assert orvane.Orvane_Percentage(1, 2, 3, 4, "u", True) == 45.3
    assert seen == [(1, 2, 3, 4)] * 1000


def test_optimal_base_unit_matches_the_model(orvane, host, capsys):
    units = [0.1, 0.5, 1, 5]
    host.answers["get_base_units"] = units
    random.seed(3)
    expected = reference_optimal(units, 100, 20, 4)
    after = random.getstate()
    random.seed(3)
    got = orvane.Orvane_Optimal_Base_Unit("casino", "table", "EUR", 100, 20, 4, "u")
    assert got == expected and random.getstate() == after
    assert host.calls == [("get_base_units", ("casino", "table", "EUR"), {})]
    assert capsys.readouterr().out == "Please wait while calculating the optimal base unit ...\n"


@pytest.fixture
def scored(orvane, monkeypatch, host):
    """Orvane_Percentage replaced by a table of scores; returns the calls it gets."""
    calls = []

    def install(units, scores):
        host.answers["get_base_units"] = units

        def percentage(*args):
            calls.append(args)
            return scores[args[0]]
        monkeypatch.setattr(orvane, "Orvane_Percentage", percentage)
        return calls
    return install


def test_ineligible_units_score_zero_without_estimate(orvane, scored):
    calls = scored([0.1, 0.5, 1, 5], {0.1: 10.0, 0.5: 30.0, 1: 20.0})
    assert orvane.Orvane_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 4, "u") == (0.5, 30.0)
    assert calls == [(u, 100, 20, 4, "u", True) for u in (0.1, 0.5, 1)]


@pytest.mark.parametrize("units, scores, expected", [
    ([50, 60], {}, (50, 0.0)),                      # nothing eligible: the first unit
    ([1, 2, 3], {1: 5.0, 2: 7.5, 3: 7.5}, (2, 7.5)),  # ties go to the earliest
    ([30, 1], {1: 0.0}, (30, 0.0)),
])
def test_choice_and_ties(orvane, scored, units, scores, expected):
    scored(units, scores)
    assert orvane.Orvane_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 25, "u") == expected


def test_returned_percentage_is_the_estimate_object(orvane, scored):
    score = 12.5
    scored([1], {1: score})
    unit, percentage = orvane.Orvane_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 25, "u")
    assert percentage is score


@pytest.mark.parametrize("units, error", [([], ValueError), (iter([1, 2]), TypeError),
                                          (["x"], TypeError)])
def test_base_unit_errors(orvane, scored, units, error):
    scored(units, {1: 1.0, 2: 2.0})
    with pytest.raises(error):
        orvane.Orvane_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 25, "u")
