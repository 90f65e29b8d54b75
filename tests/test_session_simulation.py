"""session_odds against seeded simulations of the live loop's own rules: 200,000 sessions per
setting, over counts of 1 to 30 numbers, the Fibonacci, a flat and a doubling progression,
with and without a binding table limit. Every chance, the mean final balance and the mean
spins must lie within 4 standard errors of the exact figures."""

import math

import numpy
import orvane_odds
import pytest

from reference_session import STOPS, LiveRules, simulate_arrays

RUNS = 200_000
SEED = 2026
FLAT = [1] * 300
DOUBLING = [2**i for i in range(300)]
COVERING = [29, 30, 31, 32, 33, 33, 34, 35, 36, 37, 38, 40, 41, 42, 43, 44, 46, 47, 48, 50, 51,
            52, 54, 56, 57, 59, 60, 62, 64, 66, 68, 70, 72, 74, 76, 78, 80, 82, 85, 87, 90, 92,
            95, 98, 100, 103, 106, 109, 112, 116, 119, 122, 126, 129, 133, 137, 28, 63]

SETTINGS = {
    # name: base unit, balance, goal, loss limit, numbers, progression, straight-up limit
    "13 Fibonacci": (1, 500, 100, 400, 13, None, None),
    "13 Fibonacci, limit 10": (1, 500, 100, 400, 13, None, 10),
    "5 numbers, 1 2 4": (1, 100, 30, 60, 5, [1, 2, 4], None),
    "1 number, flat": (1, 100, 50, 60, 1, FLAT, None),
    "18 Fibonacci (cycles)": (0.5, 200, 50, 150, 18, None, None),
    "30 flat (cycles)": (1, 100, 30, 60, 30, FLAT, None),
    "30 doubling (cycles)": (0.5, 100, 30, 60, 30, DOUBLING, None),
    "18 doubling, limit 10": (1, 1000, 200, 1000, 18, DOUBLING, 10),
    "5 Fibonacci in cents, limit 2": (0.2, 100, 20, 80, 5, None, 2),
    "13 flat in cents, limit 0.5": (0.1, 50, 10, 40, 13, FLAT, 0.5),
    # A long goal-covering progression on one number with its tail split in two (as the
    # advisor suggests): elimination would take seconds, so the iterative solver answers it.
    "1 number goal-covering, limit 100": (0.1, 500, 100, 400, 1, COVERING, 100),
}


def z_scores(odds, reason, balance, spins):
    """(figure, exact, simulated, standard error, z) for every compared figure."""
    n = reason.size
    rows = []
    for code, name in enumerate(STOPS):
        p = getattr(odds, name)
        rows.append((name, p, float(numpy.mean(reason == code)), math.sqrt(p * (1 - p) / n)))
    final = balance / 100
    rows.append(("mean final balance", odds.expected_final_balance, float(final.mean()),
                 float(final.std(ddof=1)) / math.sqrt(n)))
    rows.append(("mean spins", odds.expected_spins, float(spins.mean()),
                 float(spins.std(ddof=1)) / math.sqrt(n)))
    out = []
    for name, exact, simulated, se in rows:
        if se == 0:  # a figure that cannot vary: the simulation must show it exactly
            out.append((name, exact, simulated, se, 0.0 if simulated == pytest.approx(exact, abs=1e-12) else math.inf))
        else:
            out.append((name, exact, simulated, se, (simulated - exact) / se))
    return out


@pytest.mark.parametrize("name", SETTINGS)
def test_every_figure_within_4_standard_errors_of_a_simulation(name):
    base_unit, balance, goal, max_loss, count, progression, limit = SETTINGS[name]
    exact = orvane_odds.session_odds(base_unit, balance, goal, max_loss, numbers=count,
                              progression=progression, straight_up_limit=limit)
    rules = LiveRules(base_unit, balance, goal, max_loss, count, progression, limit)
    reason, final, spins = simulate_arrays(rules, RUNS, SEED)
    assert (reason >= 0).all()  # every simulated session ended by one of the three tests
    for figure, value, simulated, se, z in z_scores(exact, reason, final, spins):
        assert abs(z) <= 4, f"{name}: {figure} exact {value}, simulated {simulated} (se {se}, z {z:.2f})"
    # The outcomes of the record, classified from the simulated final balances.
    start, floor, target = (int(x * 100) for x in (rules.start, rules.floor, rules.target))
    won, lost = final >= target, final < floor
    tied = ~won & ~lost & (final == start)
    seen = {"Won": won, "Lost": lost, "Tied": tied, "Table Limit": ~won & ~lost & ~tied}
    for outcome, chance in exact.outcomes.items():
        share, se = float(seen[outcome].mean()), math.sqrt(chance * (1 - chance) / RUNS)
        assert abs(share - chance) <= 4 * se + 1e-12, (name, outcome, chance, share)


def test_the_settings_cover_cycles_limits_and_every_stop():
    """The table above is not all of one kind: some settings have cycles, a binding limit."""
    figures = {name: orvane_odds.session_odds(b, i, g, l, numbers=k, progression=p, straight_up_limit=lim)
               for name, (b, i, g, l, k, p, lim) in SETTINGS.items()}
    assert sum(f.limit_stop > 0.1 for f in figures.values()) >= 3
    assert sum(f.loss_stop > 0.1 for f in figures.values()) >= 5
    assert {k for _, _, _, _, k, _, _ in SETTINGS.values()} >= {1, 5, 13, 18, 30}
