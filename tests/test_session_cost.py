"""What the exact odds cost, known before the work: session_cost's estimate, a session whose
plan is too long refused at once with what to change, and a grid that refuses to start when
its cells add up to more than its time."""

import math

import pytest
from orvane_odds import ProblemTooLarge, session_odds
from orvane_odds.grid import grid_axis, odds_grid
from orvane_odds.session import session_cost

FLAT = [1] * 300


def test_the_estimate_grows_with_the_range_and_is_0_without_a_spin():
    small = session_cost(0.1, 1000, 200, 500, numbers=13, progression=FLAT)
    large = session_cost(0.1, 5000, 1000, 5000, numbers=13, progression=FLAT)
    assert 0 < small < large < math.inf
    assert session_cost(1, 100, 0, 50) == 0.0          # the goal is met before the first spin
    assert session_cost(0.01, 10_000, 5_000, 10_000) == math.inf   # past the state limit


def test_a_session_planned_past_its_time_is_refused_before_the_work():
    # 400,000 balances, flat stakes on 13 numbers: minutes of elimination.
    assert session_cost(0.1, 20_000, 20_000, 20_000, numbers=13, progression=FLAT) > 10
    with pytest.raises(ProblemTooLarge, match=r"400,000 balances .* would take about \d+ s .*"
                                              r"Try a larger base unit"):
        session_odds(0.1, 20_000, 20_000, 20_000, numbers=13, progression=FLAT)


def test_a_grid_past_its_time_is_refused_before_any_cell():
    cells = []
    goals, losses = grid_axis(100, 1000, 6), grid_axis(100, 2000, 6)
    with pytest.raises(ProblemTooLarge, match=r"6 goals by 6 loss limits would take more than "
                                              r"0.01 s .* try about \d+ steps each way"):
        odds_grid(0.1, 2000, goals, losses, numbers=list(range(1, 30)), progression=[1, 1],
                  progress=cells.append, max_seconds=0.01)
    assert cells == []


def test_a_grid_within_its_time_is_worked_out_cell_by_cell():
    cells = []
    grid = odds_grid(1, 500, grid_axis(50, 100, 3), grid_axis(200, 400, 3), progress=cells.append)
    assert len(cells) == 9 and grid.too_large == 0
    assert grid.goal[2, 2] == session_odds(1, 500, 100, 400).goal
