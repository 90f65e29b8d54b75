"""The exact odds of a run (package orvane_odds): against a brute-force enumeration of every
draw sequence, against many simulated runs of the Orvane module, its limits and errors, the
base-unit search, the Wilson interval, the table and the chart."""

import importlib.util
import math
import os
import random
import struct
import sys
from decimal import Decimal
from fractions import Fraction

import numpy
import pytest

from support.processes import run_python
from reference_run import reference_simulator

HIT, MISS = Fraction(13, 37), Fraction(24, 37)


@pytest.fixture(scope="session")
def odds():
    import orvane_odds

    return orvane_odds


# ---- brute force: every sequence of hits and misses, with exact amounts ----

def exact(x):
    """An amount as the decimal it shows: 0.1 is one tenth."""
    return Fraction(repr(x)) if isinstance(x, float) else Fraction(x)


def brute_force(base_unit, initial_balance, goal, max_loss):
    """(chance, expected spins, sequences) of a run, summed over every draw sequence it can
    meet (a draw is a hit, 13 pockets of 37, or a miss), played with exact amounts; a hit pays
    the run's own rounded payout."""
    b, start = exact(base_unit), exact(initial_balance)
    floor, target = start - exact(max_loss), start + exact(goal)
    sequences = 0

    def play(balance, fibonacci, index):
        nonlocal sequences
        if not (balance >= floor + 13 * b * fibonacci[index] and balance < target):
            sequences += 1
            return Fraction(int(balance >= target)), Fraction(0)
        stake = fibonacci[index] * b * 13
        paid = exact(round((36 * fibonacci[index]) * base_unit, 2))
        yes_hit, spins_hit = play(balance - stake + paid, [1, 1], 0)
        longer = fibonacci if index + 1 < len(fibonacci) else fibonacci + [fibonacci[-1] + fibonacci[-2]]
        yes_miss, spins_miss = play(balance - stake, longer, index + 1)
        return HIT * yes_hit + MISS * yes_miss, 1 + HIT * spins_hit + MISS * spins_miss

    chance, spins = play(start, [1, 1], 0)
    return chance, spins, sequences


class _MoreDraws(Exception):
    pass


def float_run_chance(*amounts):
    """The chance of "yes" from the plain-Python model of a simulated run, with its float
    arithmetic, summed over every draw sequence (pocket 1 for a hit, 0 for a miss)."""
    total, pending = Fraction(0), [()]
    while pending:
        draws = pending.pop()
        feed = iter(draws)

        def randint(a, b):
            for pocket in feed:
                return pocket
            raise _MoreDraws

        try:
            answer = reference_simulator(*amounts, randint=randint)
        except _MoreDraws:
            pending += [draws + (1,), draws + (0,)]
            continue
        if answer == "yes":
            total += math.prod((HIT if d == 1 else MISS for d in draws), start=Fraction(1))
    return total


@pytest.mark.parametrize("amounts", [
    (1, 100, 100, 60),        # 6290 sequences, several cycles to the goal
    (1, 100, 60, 100),
    (1, 50, 80, 45),
    (3, 300, 150, 200),
    (0.1, 20, 8, 8),          # float amounts read as decimals
    (0.2, 50, 12.4, 20),
    (0.05, 10, 3, 3),
    (0.1, 100, 7, 13),
    (0.5, 20, 3.5, 7.5),
    (1, 100, 23, 13),         # one stake fits exactly: a single spin, a hit reaches 123
    (1, 100, 24, 13),
])
def test_matches_every_draw_sequence(odds, amounts):
    chance, spins, sequences = brute_force(*amounts)
    assert sequences >= 2
    assert odds.goal_probability(*amounts) == pytest.approx(float(chance), rel=1e-13, abs=1e-15)
    assert odds.expected_spins(*amounts) == pytest.approx(float(spins), rel=1e-13)


@pytest.mark.parametrize("amounts, exact_chance", [
    # A first hit leaves 10 - 1.3 + 3.6 = 12.3, the goal exactly; as floats 8.7 + 3.6 is
    # 12.299999999999999 and the run plays on.
    ((0.1, 10, 2.3, 1.3), HIT),
    # 0.3 is exactly one stake above the loss limit -1.0; as floats -1.0 + 1.3 is
    # 0.30000000000000004 and the run never spins.
    ((0.1, 0.3, 2.3, 1.3), HIT),
])
def test_a_tie_at_a_stop_test_is_a_tie(odds, amounts, exact_chance):
    assert brute_force(*amounts)[0] == exact_chance
    assert odds.goal_probability(*amounts) == pytest.approx(float(exact_chance), rel=1e-15)
    assert float_run_chance(*amounts) < exact_chance  # where a float run falls short


def test_payout_is_rounded_as_a_run_rounds_it(odds):
    # 36 * 0.00625 is 0.225 as a decimal, but the double product lies above it: the run's
    # round() pays 0.23, not the 0.22 of rounding the exact decimal half to even.
    assert round(36 * 0.00625, 2) == 0.23
    amounts = (0.00625, 1, 0.14, 0.08125)  # one spin; 0.23 - 0.08125 reaches the goal 0.14
    assert brute_force(*amounts)[0] == HIT
    assert odds.goal_probability(*amounts) == pytest.approx(13 / 37, rel=1e-15)


# ---- against many simulated runs of the Orvane module ----

@pytest.mark.parametrize("amounts", [
    (1, 100, 20, 100),
    (0.1, 100, 20, 100),
    (2, 500, 100, 400),
    (10, 500, 100, 400),
    (0.5, 50, 10, 40),
    (5, 200, 75, 150),
    (0.5, 60, 12.5, 25.5),
])
def test_simulated_share_lies_within_four_standard_errors(odds, orvane, amounts):
    random.seed(hash(amounts) & 0xFFFF)
    batches = 200  # of Orvane_Percentage's 1000 runs: 200,000 runs
    successes = sum(round(orvane.Orvane_Percentage(*amounts, "test", True) * 10)
                    for _ in range(batches))
    runs = batches * 1000
    p = odds.goal_probability(*amounts)
    assert 0.05 < p < 0.95
    standard_error = math.sqrt(p * (1 - p) / runs)
    assert abs(successes / runs - p) <= 4 * standard_error


# ---- the trivial answers, limits and errors ----

@pytest.mark.parametrize("amounts, chance", [
    ((1, 100, 0, 100), 1.0),        # reached before any spin
    ((1, 100, -5, 100), 1.0),
    ((0.1, 100, -0.5, 0), 1.0),     # even when no stake fits
    ((1, 100, 20, 12), 0.0),        # not even one full stake fits
    ((1, 100, 20, 12.99), 0.0),
    ((0.1, 100, 20, 1.29), 0.0),
    ((1, 100, 20, -1), 0.0),
])
def test_trivial_answers(odds, amounts, chance):
    assert odds.goal_probability(*amounts) == chance
    assert odds.expected_spins(*amounts) == 0.0


@pytest.mark.parametrize("unit", [Decimal("0.1"), Fraction(1, 10), numpy.float64(0.1)])
def test_other_number_types_are_the_amounts_they_show(odds, unit):
    assert odds.goal_probability(unit, 100, 20, 100) == odds.goal_probability(0.1, 100, 20, 100)


def test_the_starting_balance_does_not_matter(odds):
    chances = {odds.goal_probability(0.5, start, 20, 45) for start in (0, 45, 100, 10**30, 1e12)}
    assert len(chances) == 1 and 0 < chances.pop() < 1


def test_arguments_bind_by_position_or_keyword(odds):
    by_keyword = odds.goal_probability(max_loss=100, goal=20, initial_balance=100, base_unit=1)
    assert by_keyword == odds.goal_probability(1, 100, 20, 100)
    with pytest.raises(TypeError, match=r"goal_probability\(\) takes exactly 4 positional arguments \(3 given\)"):
        odds.goal_probability(1, 100, 20)
    with pytest.raises(TypeError, match="unexpected keyword argument 'loss'"):
        odds.goal_probability(1, 100, 20, max_loss=100, loss=1)


@pytest.mark.parametrize("amounts, error, message", [
    ((0, 100, 20, 100), ValueError, r"base_unit must be above 0, got 0"),
    ((-0.5, 100, 20, 100), ValueError, r"base_unit must be above 0, got -0.5"),
    ((0.0, 100, 0, 100), ValueError, r"base_unit must be above 0"),  # before the goal test
    ((math.nan, 100, 20, 100), ValueError, r"base_unit must be a finite amount, got nan"),
    ((1, math.inf, 20, 100), ValueError, r"initial_balance must be a finite amount, got inf"),
    ((1, 100, -math.inf, 100), ValueError, r"goal must be a finite amount, got -inf"),
    ((1, 100, 20, math.nan), ValueError, r"max_loss must be a finite amount, got nan"),
    (("1", 100, 20, 100), TypeError, r"argument 'base_unit' must be a real number, not str"),
    ((1, None, 20, 100), TypeError, r"argument 'initial_balance' must be a real number, not NoneType"),
    ((0.0001, 100, 20, 100), ValueError,
     r"base_unit 0.0001 is too small .* a hit after 0 misses pays 0, rounded to cents, against "
     r"stakes of 0.0013"),
])
def test_bad_amounts_are_refused(odds, amounts, error, message):
    with pytest.raises(error, match=message):
        odds.goal_probability(*amounts)


@pytest.mark.parametrize("amounts, message", [
    ((0.01, 1000, 100_000, 100_000), r"goal 100000 and max_loss 100000 in balance steps of 0.01 "
                                     r"need 19999\d{3} states, above its limit of 10000000"),
    ((1e-13, 1, 1, 1), r"base_unit 1e-13 has too many decimals .* at most 12 decimals"),
    ((1, 100, 1e300, 100), r"goal 1e\+300 is too large .* up to 10\*\*15 units"),
    ((1, 100, 20, 10**20), r"max_loss 100000000000000000000 is too large"),
])
def test_problems_too_large_say_which_limit(odds, amounts, message):
    with pytest.raises(odds.ProblemTooLarge, match=message) as caught:
        odds.goal_probability(*amounts)
    assert isinstance(caught.value, ValueError)


def test_the_largest_setting_of_the_benchmark_is_within_the_limits(odds):
    assert 0.3 < odds.goal_probability(0.01, 1000, 500, 1000) < 0.7


# ---- the best base unit ----

class Unit(float):
    """A base unit that logs what it is compared with."""
    log = []

    def __le__(self, other):
        Unit.log.append((float(self), other))
        return float(self) <= other


def test_best_base_unit_tests_eligibility_in_order_and_scores_the_others_zero(odds):
    Unit.log = []
    units = [Unit(0.1), Unit(0.5), Unit(1), Unit(5)]
    best, chance = odds.best_base_unit(units, 100, 20, 4)
    # 5 is above the loss limit 4; 0.5 and 1 pass the tests but 13 stakes do not fit in 4.
    assert best is units[0] and chance == odds.goal_probability(0.1, 100, 20, 4) > 0
    assert Unit.log == [(u, limit) for u in (0.1, 0.5, 1, 5) for limit in (20, 100, 4)]
    Unit.log = []
    odds.best_base_unit([Unit(30)], 100, 20, 100)
    assert Unit.log == [(30, 20)]  # above the goal: no further test


@pytest.mark.parametrize("units, amounts, expected", [
    ([30, 40], (100, 20, 100), (30, 0.0)),        # all above the goal: the first, with 0.0
    ([50, 1], (100, 20, 4), (50, 0.0)),           # nothing scores above 0.0: the first listed
    ([2, 5], (2, 100, 100), (2, None)),            # 5 would do better, but is above the balance
])
def test_best_base_unit_picks(odds, units, amounts, expected):
    best, chance = odds.best_base_unit(units, *amounts)
    assert best is units[units.index(expected[0])]
    if expected[1] is None:
        assert chance == odds.goal_probability(best, *amounts)
        assert odds.goal_probability(units[1], *amounts) > chance
    else:
        assert chance == expected[1]


def test_best_base_unit_ties_go_to_the_earliest(odds):
    one_int, one_float = 1, 1.0
    best, chance = odds.best_base_unit(iter([0.5, one_int, one_float, 2]), 100, 20, 100)
    assert odds.goal_probability(1, 100, 20, 100) > odds.goal_probability(0.5, 100, 20, 100)
    assert best is one_int and type(best) is int
    best, _ = odds.best_base_unit([0.5, one_float, one_int], 100, 20, 100)
    assert best is one_float


@pytest.mark.parametrize("units, amounts, error, message", [
    ([], (100, 20, 100), ValueError, "base_units is empty"),
    (["a"], (100, 20, 100), TypeError, "'<=' not supported"),
    ([1], (100, math.nan, 100), ValueError, "goal must be a finite amount"),
    ([0.01], (1000, 100_000, 100_000), ValueError, "too large for the exact method"),
    (5, (100, 20, 100), TypeError, "not iterable"),
])
def test_best_base_unit_errors(odds, units, amounts, error, message):
    with pytest.raises(error, match=message):
        odds.best_base_unit(units, *amounts)


# ---- the Wilson interval ----

Z = 1.959963984540054


@pytest.mark.parametrize("percentage, runs", [(73.4, 1000), (50, 1000), (3.1, 200), (99.9, 10**6),
                                              (0, 1000), (100, 1000), (45.3, 1)])
def test_interval_bounds_are_the_wilson_solutions(odds, percentage, runs):
    low, high = odds.estimate_interval(percentage, runs)
    assert 0 <= low <= percentage <= high <= 100
    p = percentage / 100
    for bound in (low / 100, high / 100):  # (p - q)^2 = z^2 q (1 - q) / n at each bound
        assert (p - bound) ** 2 == pytest.approx(Z * Z * bound * (1 - bound) / runs, abs=1e-12)


def test_interval_as_a_host_shows_it(odds):
    assert odds.describe_estimate(73.4) == "73.4% (70.6 to 76.0)"
    assert odds.estimate_interval(73.4) == odds.estimate_interval(73.4, 1000)
    assert odds.estimate_interval(0)[0] == 0 and odds.estimate_interval(0)[1] > 0.3
    assert odds.estimate_interval(100)[1] == 100 and odds.estimate_interval(100)[0] < 99.7
    narrow, wide = odds.estimate_interval(60, 100_000), odds.estimate_interval(60, 100)
    assert wide[1] - wide[0] > 10 * (narrow[1] - narrow[0])


@pytest.mark.parametrize("args, error, message", [
    ((101,), ValueError, "percentage must be from 0 to 100, got 101"),
    ((-0.1,), ValueError, "percentage must be from 0 to 100"),
    ((math.nan,), ValueError, "percentage must be from 0 to 100, got nan"),
    (("50",), TypeError, "argument 'percentage' must be a real number, not str"),
    ((50, 0), ValueError, "runs must be at least 1, got 0"),
    ((50, -10**30), ValueError, "runs must be at least 1"),
    ((50, 1000.0), TypeError, "argument 'runs' must be an int, not float"),
])
def test_interval_errors(odds, args, error, message):
    with pytest.raises(error, match=message):
        odds.estimate_interval(*args)


# ---- the table, the command line and the chart ----

def test_table_puts_the_estimates_beside_the_exact_chances(odds, orvane):
    random.seed(11)
    rows = odds.odds_table([1, 25], 500, 20, 400)
    random.seed(11)
    estimates = [orvane.Orvane_Percentage(u, 500, 20, 400, "x", True) for u in (1, 25)]
    assert [r.estimate for r in rows] == estimates
    assert [r.eligible for r in rows] == [True, False]
    assert [r.chance for r in rows] == [odds.goal_probability(u, 500, 20, 400) for u in (1, 25)]
    assert [(r.low, r.high) for r in rows] == [odds.estimate_interval(e) for e in estimates]
    text = odds.format_table(rows).splitlines()
    assert text[1].split() == ["1", f"{100 * rows[0].chance:.2f}%", f"{estimates[0]:.1f}%",
                               f"{rows[0].low:.1f}", "to", f"{rows[0].high:.1f}",
                               f"{rows[0].spins:.1f}"]
    assert text[2].split()[:2] == ["25", "*"]
    assert text[3].startswith("* not offered by the base-unit search")


def test_table_marks_a_problem_too_large_and_goes_on(odds):
    rows = odds.odds_table([0.01, 1], 1000, 100_000, 100_000, estimate=None)
    assert rows[0].chance is None and "above its limit" in rows[0].note
    assert rows[1].chance == odds.goal_probability(1, 1000, 100_000, 100_000)
    text = odds.format_table(rows)
    assert "too large" in text.splitlines()[1] and "0.01: goal_probability(): too large" in text


def test_compare_estimate(odds):
    text = odds.compare_estimate(71.8, 1, 500, 100, 400)
    assert text == f"71.8% (68.9 to 74.5), exact {100 * odds.goal_probability(1, 500, 100, 400):.2f}%"


def test_command_line_table(odds, orvane, capsys):
    from orvane_odds.__main__ import main

    assert main(["--base-units", "0.5,1,30", "--balance", "100", "--goal", "20",
                 "--max-loss", "100", "--seed", "3"]) == 0
    out = capsys.readouterr().out.splitlines()
    random.seed(3)
    first = orvane.Orvane_Percentage(0.5, 100, 20, 100, "x", True)
    # The first table is Orvane's own model, whatever session the options set up: said so.
    assert out[0] == ("Orvane's estimates, which always play 13 numbers with the Fibonacci "
                      "progression and no table limit: balance 100, goal a profit of 20, loss limit 100")
    assert out[2].split()[:3] == ["0.5", f"{100 * odds.goal_probability(0.5, 100, 20, 100):.2f}%",
                                  f"{first:.1f}%"]
    assert out[4].split()[:2] == ["30", "*"]
    best, chance = odds.best_base_unit([0.5, 1, 30], 100, 20, 100)
    assert out[6] == (f"Best base unit for 13 numbers with the Fibonacci progression and no table "
                      f"limit by the exact chance: {best} ({100 * chance:.2f}%)")
    assert out[7] == "" and out[8].startswith("Your session, as live play plays it: ")
    assert out[-1].startswith("Best base unit for your session: ")


def test_command_line_without_the_orvane_module_gives_exact_figures(odds, monkeypatch, capsys):
    from orvane_odds.__main__ import main

    monkeypatch.setitem(sys.modules, "Orvane", None)  # import Orvane fails
    assert main(["--base-units", "1"]) == 0
    captured = capsys.readouterr()
    assert "no estimates: the Orvane module does not load" in captured.err
    assert captured.out.splitlines()[2].split() == [
        "1", f"{100 * odds.goal_probability(1, 500, 100, 400):.2f}%", "-", "-",
        f"{odds.expected_spins(1, 500, 100, 400):.1f}"]


@pytest.mark.parametrize("argv, message", [
    (["--base-units", "0,1"], "base_unit must be above 0, got 0"),
    (["--goal", "nan"], "goal must be a finite amount, got nan"),
])
def test_command_line_refuses_bad_amounts(odds, capsys, argv, message):
    from orvane_odds.__main__ import main

    assert main(argv + ["--no-estimate"]) == 2
    captured = capsys.readouterr()
    assert captured.err == f"python -m orvane_odds: error: {message}\n" and captured.out == ""


@pytest.mark.parametrize("argv, message", [
    (["--base-units", ","], "argument --base-units: no base unit given"),
    (["--goal", "ten"], "argument --goal: invalid amount value: 'ten'"),
])
def test_command_line_usage_errors(capsys, argv, message):
    from orvane_odds.__main__ import main

    with pytest.raises(SystemExit) as done:
        main(argv)
    assert done.value.code == 2 and message in capsys.readouterr().err


def test_command_line_runs_as_a_module(odds):
    dirs = {os.path.dirname(importlib.util.find_spec("_orvane_odds").origin),
            os.path.dirname(os.path.dirname(odds.__file__))}
    done = run_python("import runpy, sys; sys.argv = ['orvane_odds', '--no-estimate'];"
                      "runpy.run_module('orvane_odds', run_name='__main__')", path=sorted(dirs))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[10].startswith("Best base unit for 13 numbers with the Fibonacci progression")
    assert len(lines) == 1 + 1 + 8 + 1 + 2 + 1 + 8 + 1      # then the session's own table
    assert lines[2].split() == ["0.1", f"{100 * odds.goal_probability(0.1, 500, 100, 400):.2f}%",
                                "-", "-", f"{odds.expected_spins(0.1, 500, 100, 400):.1f}"]


def test_chart_draws_the_exact_curve_under_the_estimates(odds, tmp_path):
    from orvane_odds.__main__ import main
    from orvane_odds.chart import exact_curve

    path = tmp_path / "chance.png"
    assert main(["--base-units", "0.5,2,10", "--no-estimate", "--plot", str(path)]) == 0
    with open(path, "rb") as f:
        head = f.read(24)
    # Two charts, one above the other: the chance by base unit, a session's final balance.
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (800, 1100)

    rows = odds.odds_table([0.5, 2, 10], 500, 100, 400, estimate=lambda *a: 60.0)
    curve = exact_curve([0.5, 2, 10], 500, 100, 400)
    assert curve[0][0] == 0.5 and curve[-1][0] == 10 and len(curve) > 100
    assert all(y == 100 * odds.goal_probability(x, 500, 100, 400) for x, y in curve)
    from orvane_odds.chart import build_figure

    ax = build_figure(rows, curve, 500, 100, 400).axes[0]
    line, points = ax.lines[0], ax.lines[1]
    assert list(line.get_ydata()) == [y for _, y in curve]
    assert list(points.get_ydata()) == [100 * r.chance for r in rows]
    bars = ax.containers[0]
    assert list(bars.lines[0].get_ydata()) == [60.0] * 3
