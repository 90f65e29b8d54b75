"""What the exact odds cost, known before the work: session_cost's estimate, a session whose
plan is too long refused at once with what to change, and a grid that refuses to start when
its cells add up to more than its time."""

import math
import os
import subprocess
import sys

import pytest
from orvane_odds import ProblemTooLarge, session_odds
from orvane_odds.grid import grid_axis, odds_grid
from orvane_odds.session import _solve, session_cost

FLAT = [1] * 300
# One number, a long goal-covering progression with its tail split: elimination is slow
# (seconds) but the iterative solver settles it in a few dozen iterations.
COVERING = ((0.1, 500, 100, 400), 1,
            [29, 30, 31, 32, 33, 33, 34, 35, 36, 37, 38, 40, 41, 42, 43, 44, 46, 47, 48, 50, 51,
             52, 54, 56, 57, 59, 60, 62, 64, 66, 68, 70, 72, 74, 76, 78, 80, 82, 85, 87, 90, 92,
             95, 98, 100, 103, 106, 109, 112, 116, 119, 122, 126, 129, 133, 137, 28, 63], 100)


def test_the_estimate_grows_with_the_range_and_is_0_without_a_spin():
    small = session_cost(0.1, 1000, 200, 500, numbers=13, progression=FLAT)
    large = session_cost(0.1, 5000, 1000, 5000, numbers=13, progression=FLAT)
    assert 0 < small < large < math.inf
    assert session_cost(1, 100, 0, 50) == 0.0          # the goal is met before the first spin
    assert session_cost(0.01, 10_000, 5_000, 10_000) == math.inf   # past the state limit


def test_a_session_planned_past_its_time_is_refused_before_the_work():
    # A million balances, flat stakes of 0.01 on 30 numbers: no hit climbs more than one grid
    # step, and the ladder's plan for its 56 million moves is past 10 s.
    assert session_cost(0.01, 50_000, 30_000, 30_000, numbers=30, progression=FLAT) > 10
    with pytest.raises(ProblemTooLarge, match=r"1,000,000 balances .* would take about \d+ s .*"
                                              r"Try a larger base unit"):
        session_odds(0.01, 50_000, 30_000, 30_000, numbers=30, progression=FLAT)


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


def test_a_slow_elimination_is_planned_for_the_iterative_solver_with_a_capped_work():
    amounts, count, progression, limit = COVERING
    _, plan = _solve(*amounts, count, progression, limit, method="plan")
    assert plan["method"] == "iterative"
    assert session_cost(*amounts, numbers=count, progression=progression,
                        straight_up_limit=limit) == plan["estimate"] < 1
    _, raw = _solve(*amounts, count, progression, limit)
    assert raw["method"] == "iterative" and 0 < raw["iterations"] < 300
    # The same answer twice: the cap is on iterations, not on time.
    _, again = _solve(*amounts, count, progression, limit)
    assert again["goal"] == raw["goal"] and again["iterations"] == raw["iterations"]


def test_a_session_the_capped_solver_cannot_settle_is_refused_plainly():
    # A million balances whose hits climb 30 grid steps and fall 492, 735, 2,094, ...: the
    # iterative solver settles them in about 20 iterations, within its cap; held to 4 (the
    # internal method "capped") it stops there, and elimination would take far past the time
    # allowed, so the session is refused, saying why.
    with pytest.raises(ProblemTooLarge, match=r"1,000,000 balances would take about \d+ s to solve "
                                              r"\(at most 10 s are spent\)\. Try a larger base unit"):
        _solve(0.2, 20_000, 10_000, 10_000, 34, [1.49, 0.88, 4.06], None, method="capped")


def test_where_the_capped_solver_does_not_settle_elimination_answers():
    # The iterative solver settles this in about 30 iterations; held to 4 (the internal
    # method "capped": the plan's choice with that cap) it does not, and elimination, which
    # its plan allows, follows. The two agree.
    case = (0.1, 500, 250, 250, 32, [3.14, 4.36, 1.11, 3.88], None)
    _, plan = _solve(*case, method="plan")
    assert plan["method"] == "iterative"
    _, raw = _solve(*case, method="capped")
    assert raw["method"] == "elimination"
    _, forced = _solve(*case, method="iterative")
    assert forced["iterations"] > 4
    for figure in ("goal", "loss_stop", "limit_stop", "spins", "staked"):
        assert forced[figure] == pytest.approx(raw[figure], rel=1e-9, abs=1e-12), figure


def test_a_session_elimination_took_seconds_over_is_answered_by_the_iterative_solver():
    # Refused as "did not settle" once, then 1.2 s of elimination; the goal is the
    # simulation's (tests/test_session_simulation.py's method, 0.31302 as measured).
    _, plan = _solve(1, 500, 100, 400, 33, [1.49, 0.88, 4.06], None, method="plan")
    assert plan["method"] == "iterative"
    _, raw = _solve(1, 500, 100, 400, 33, [1.49, 0.88, 4.06], None)
    # Its hits climb 149 grid steps and fall 1,551 or 2,201 with nearly all the weight: six
    # smoothing steps a side settle it in 18 iterations where one took 88.
    assert raw["method"] == "iterative" and 0 < raw["iterations"] < 50
    _, forced = _solve(1, 500, 100, 400, 33, [1.49, 0.88, 4.06], None, method="elimination")
    assert raw["goal"] == pytest.approx(forced["goal"], rel=1e-10)
    assert raw["goal"] == pytest.approx(0.31302, abs=1e-5)


def test_a_walk_that_nearly_always_climbs_a_few_grid_steps_settles_in_few_iterations():
    # 31 numbers: a hit (0.84 of a spin) climbs 5 grid steps, a fall is rare and far. Six
    # smoothing steps a side and a coarse copy whose band leaves the rarest falls at its edge
    # settle it in about 8 iterations (one step and the coarser copy took 32); elimination
    # agrees.
    case = (0.1, 2000, 1000, 1000, 31, [1, 2, 3], None)
    _, raw = _solve(*case)
    assert raw["method"] == "iterative" and raw["iterations"] <= 16
    _, forced = _solve(*case, method="elimination")
    for figure in ("goal", "loss_stop", "limit_stop", "spins", "staked"):
        assert raw[figure] == pytest.approx(forced[figure], rel=1e-9, abs=1e-12), figure


def test_the_iterative_solver_leaves_the_threads_float_arithmetic_as_it_found_it():
    # Its preconditioner's floats flush subnormals to 0 while it works, on the calling thread
    # among others; the interpreter's own floats must keep them afterwards.
    _, raw = _solve(0.1, 2000, 1000, 1000, 31, [1, 2, 3], None)
    assert raw["method"] == "iterative"
    tiny = sys.float_info.min
    assert tiny / 2 > 0 and (tiny / 2) * 2 == tiny and 5e-324 + 0.0 > 0


# The peak of the process's own memory (VmHWM: ru_maxrss would keep the forking test
# worker's), in MB.
MEASURE_PEAK = """
from orvane_odds.session import _solve
_, raw = _solve(0.1, 5000, 5000, 4000, 13, [1, 1, 1, 2], None)
peak = next(line.split()[1] for line in open("/proc/self/status") if line.startswith("VmHWM:"))
print(raw["method"], raw["goal"] + raw["loss_stop"] + raw["limit_stop"], int(peak) // 1024)
"""


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer's shadow memory swells the peak")
@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="reads the peak from /proc")
def test_a_rare_long_climb_is_solved_within_its_memory():
    # 13 numbers and 1, 1, 1, 2: a late step's hit climbs 5,079 grid steps, so elimination's
    # upper factor (the band of the climbs for each of 90,000 balances) would hold 3.7 GB for a
    # plan of a tenth of a second. The iterative solver takes it, in a few dozen MB.
    out = subprocess.run([sys.executable, "-c", MEASURE_PEAK], capture_output=True, text=True,
                         check=True, timeout=120)
    method, total, peak = out.stdout.split()
    assert method == "iterative"
    assert float(total) == pytest.approx(1, abs=1e-12)
    assert int(peak) < 300, f"{peak} MB"
