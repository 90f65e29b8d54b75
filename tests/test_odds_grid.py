"""The session odds over goal x loss limit (orvane_odds.grid) and python -m orvane_odds grid:
every cell is session_odds of its setting, the best cells are the ones the legend names, the
command works as typed with the virtual tables' defaults and refuses bad options with status
2, the heatmaps show the grid's own figures."""

import re
import math
import json
import os
import struct
import sys

import numpy as np
import pytest

from support.processes import run_python

HOST = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "host")


@pytest.fixture(scope="module")
def odds():
    import orvane_odds

    return orvane_odds


def assert_cells_are_session_odds(odds, grid, base_unit, balance, **settings):
    for i, goal in enumerate(grid.goals):
        for j, loss in enumerate(grid.max_losses):
            try:
                o = odds.session_odds(base_unit, balance, goal, loss, **settings)
            except odds.ProblemTooLarge:
                assert all(math.isnan(getattr(grid, name)[i, j]) for name in FIGURES)
                continue
            for name in FIGURES:
                assert getattr(grid, name)[i, j] == getattr(o, name), (goal, loss, name)


FIGURES = ("goal", "loss_stop", "limit_stop", "expected_result", "expected_spins",
           "expected_staked")


def test_the_default_grid_is_session_odds_of_the_virtual_tables_defaults_cell_by_cell(odds):
    from orvane_odds.grid import odds_grid
    from orvane_odds.grid_command import parse

    args = parse([])
    assert (args.table, args.currency, args.base_unit, args.balance, args.limit) == \
        ("Virtual Table 1", "EUR", 1, 500, 200)
    assert len(args.goal_values) == len(args.loss_values) == 40
    assert args.goal_values[:3] == [12.5, 25, 37.5] and args.goal_values[-1] == 500
    assert args.loss_values == args.goal_values
    grid = odds_grid(1, 500, args.goal_values, args.loss_values, straight_up_limit=200)
    assert grid.goal.shape == (40, 40) and grid.too_large == 0
    assert_cells_are_session_odds(odds, grid, 1, 500, straight_up_limit=200)


def test_a_grid_of_chosen_numbers_a_progression_and_a_binding_limit(odds):
    from orvane_odds.grid import odds_grid

    settings = dict(numbers=[3, 7, 7, 40, 11, 20, 31], progression=[1, 2, 4], straight_up_limit=3)
    grid = odds_grid(0.5, 100, [5, 12.5, 30], [2, 20, 55.5, 100], **settings)
    assert grid.numbers == 5 and grid.goal.shape == (3, 4)
    assert np.nanmax(grid.limit_stop) > 0.05           # the limit ends some sessions
    assert_cells_are_session_odds(odds, grid, 0.5, 100, **settings)


def test_settings_too_large_leave_empty_cells_and_are_counted(odds):
    from orvane_odds.grid import odds_grid

    grid = odds_grid(0.01, 10_000, [10, 20], [10, 100, 10_000])
    assert grid.too_large == 2
    assert np.isnan(grid.goal[:, 2]).all() and np.isfinite(grid.goal[:, :2]).all()
    assert_cells_are_session_odds(odds, grid, 0.01, 10_000)


def test_progress_is_told_once_per_cell(odds):
    from orvane_odds.grid import odds_grid

    told = []
    odds_grid(1, 100, [10, 20, 30], [20, 40], progress=told.append)
    assert told == [1] * 6


@pytest.mark.parametrize("args, error, message", [
    ((0, 100, [10], [20]), ValueError, "base_unit must be above 0"),
    ((1, 100, [], [20]), ValueError, "at least one goal and one loss limit"),
    ((1, 100, [10], [20], "13"), TypeError, "argument 'numbers'"),
])
def test_bad_grid_arguments_raise(odds, args, error, message):
    from orvane_odds.grid import odds_grid

    with pytest.raises(error, match=message):
        odds_grid(*args)


@pytest.mark.parametrize("low, high, steps, expected", [
    (12.5, 500, 40, [12.5 * k for k in range(1, 41)]),
    (10, 20, 3, [10, 15, 20]),
    (0.01, 0.05, 5, [0.01, 0.02, 0.03, 0.04, 0.05]),
    (7, 7, 1, [7]),
    (1, 2, 4, [1, 1.33, 1.67, 2]),                      # rounded to cents
])
def test_grid_axes_are_even_steps_in_cents(odds, low, high, steps, expected):
    from orvane_odds.grid import grid_axis

    assert grid_axis(low, high, steps) == expected


@pytest.mark.parametrize("low, high, steps, message", [
    (0, 10, 5, "low must be an amount above 0"),
    (10, 5, 5, "runs backwards"),
    (1, 1.02, 5, "fewer than 5 different amounts"),
    (1, math.inf, 5, "high must be an amount above 0"),
    (1, 2, 0, "steps must be a whole number"),
])
def test_grid_axes_refuse_what_cannot_be_a_grid(odds, low, high, steps, message):
    from orvane_odds.grid import grid_axis

    with pytest.raises(ValueError, match=message):
        grid_axis(low, high, steps)


# ---- the best cells ----

def made_grid(goal, result):
    """An OddsGrid with these chances and expected results (2 goals x 3 loss limits)."""
    from orvane_odds.grid import OddsGrid

    goal, result = np.array(goal, dtype=float), np.array(result, dtype=float)
    zeros = np.zeros_like(goal)
    return OddsGrid(1, 100, 13, None, None, (10, 20), (30, 40, 50), goal=goal,
                    loss_stop=1 - goal, limit_stop=zeros, expected_result=result,
                    expected_spins=zeros + 1, expected_staked=-37 * result)


@pytest.mark.parametrize("goal, result, best, cheap_half, cheap_any", [
    # equal chances: the one with the smaller expected loss
    ([[0.2, 0.5, np.nan], [0.6, 0.6, 0.1]], [[-1, -2, np.nan], [-3, -2.5, -0.1]],
     (1, 1), (0, 1), (1, 2)),
    # equal in both: the smallest goal, then the smallest loss limit
    ([[0.7, 0.7, 0.7], [0.7, 0.7, 0.7]], [[-2, -2, -2], [-2, -2, -2]], (0, 0), (0, 0), (0, 0)),
    # no cell with half a chance
    ([[0.1, 0.2, 0.3], [0.0, 0.1, 0.4]], [[-1, -2, -3], [0, -1, -4]], (1, 2), None, (1, 0)),
    # nothing computed
    ([[np.nan] * 3] * 2, [[np.nan] * 3] * 2, None, None, None),
    # no chance anywhere (no spin is played): nothing is best by its chance
    ([[0.0] * 3] * 2, [[0.0] * 3] * 2, None, None, (0, 0)),
])
def test_best_cells(odds, goal, result, best, cheap_half, cheap_any):
    grid = made_grid(goal, result)
    assert grid.best_chance() == best
    assert grid.least_loss(0.5) == cheap_half
    assert grid.least_loss(0.0) == cheap_any


# ---- the heatmaps ----

def test_the_heatmaps_show_the_grid_and_mark_its_best_cells(odds):
    from orvane_odds.grid import odds_grid
    from orvane_odds.grid_chart import build_grid_figure

    grid = odds_grid(1, 100, [10, 20, 30], [5, 30, 60, 100])      # 5: below the first stake
    no_spin = grid.expected_spins == 0
    assert no_spin[:, 0].all() and not no_spin[:, 1:].any()
    fig = build_grid_figure(grid, "a title", "EUR", min_chance=0.5)
    panels = {ax.get_title(): ax for ax in fig.axes if ax.get_title()}
    assert set(panels) == {"Chance of reaching the goal", "Expected result of a session"}
    for title, data in (("Chance of reaching the goal", 100 * grid.goal),
                        ("Expected result of a session", grid.expected_result)):
        ax = panels[title]
        shown = ax.collections[0].get_array()
        assert shown.mask.reshape(data.shape).tolist() == no_spin.tolist()
        assert np.array_equal(shown.reshape(data.shape)[~no_spin], data[~no_spin])
        assert "(EUR)" in ax.get_xlabel() and "(EUR)" in ax.get_ylabel()
        marks = {line.get_marker(): (line.get_xdata()[0], line.get_ydata()[0])
                 for line in ax.lines}
        best, cheap = grid.best_chance(), grid.least_loss(0.5)
        assert marks["*"] == grid.setting(best)[::-1]
        assert marks["D"] == grid.setting(cheap)[::-1]
    labels = " | ".join(t.get_text() for legend in fig.legends for t in legend.get_texts())
    assert "best chance: the highest chance of the goal" in labels
    assert "best price: the least expected loss with at least a 50% chance" in labels
    assert "no spin: the loss limit is below the first stake" in labels
    assert {cb for ax in fig.axes if (cb := ax.get_ylabel()).startswith("expected result")} == \
        {"expected result per session (EUR)"}


# ---- the command ----

def run(main, argv, capsys):
    """(status, stdout, stderr) of the grid command, usage errors included."""
    try:
        status = main(["grid", *argv])
    except SystemExit as done:
        status = done.code
    captured = capsys.readouterr()
    return status, captured.out, captured.err


def test_the_grid_command_works_as_typed(odds, tmp_path):
    dirs = {os.path.dirname(__import__("importlib").util.find_spec("_orvane_odds").origin),
            os.path.dirname(os.path.dirname(odds.__file__))}
    done = run_python("import runpy, sys; sys.argv = ['orvane_odds', 'grid', '--plot', 'grid.png'];"
                      "runpy.run_module('orvane_odds', run_name='__main__')",
                      path=sorted(dirs), cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    with open(tmp_path / "grid.png", "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (1500, 720)
    lines = done.stdout.splitlines()
    assert lines[0].startswith("Virtual Table 1 (Demo Casino): base unit 1 EUR, balance 500 EUR: "
                               "13 numbers, the default progression")
    assert lines[0].endswith(", straight-up limit 200 EUR per number")
    assert lines[1].startswith("40 goals from 12.50 to 500 x 40 loss limits from 12.50 to 500 EUR: "
                               "1600 settings in ")
    assert lines[-1] == "Heatmaps written to grid.png"


def test_the_best_cells_on_the_terminal_are_session_odds_of_their_settings(odds, capsys):
    from orvane_odds.__main__ import main
    from orvane_odds.grid import odds_grid

    status, out, _ = run(main, ["--table", "Classic Wheel", "--base-unit", "0.5", "--balance",
                                "100", "--numbers", "1,2,3,4,5", "--progression", "1,2,4",
                                "--steps", "6", "--min-chance", "40"], capsys)
    assert status == 0
    lines = out.splitlines()
    assert lines[1].startswith("6 goals from 16.67 to 100 x 6 loss limits from 16.67 to 100 EUR")
    goals = losses = [16.67, 33.33, 50, 66.67, 83.33, 100]
    grid = odds_grid(0.5, 100, goals, losses, numbers=[1, 2, 3, 4, 5], progression=[1, 2, 4],
                     straight_up_limit=100)
    for prefix, cell in (("Best chance: ", grid.best_chance()),
                         ("Best price (least expected loss with at least a 40% chance): ",
                          grid.least_loss(0.4))):
        goal, loss = grid.setting(cell)
        o = odds.session_odds(0.5, 100, goal, loss, numbers=5, progression=[1, 2, 4],
                              straight_up_limit=100)
        line = next(line for line in lines if line.startswith(prefix))
        shown = {16.67: "16.67", 33.33: "33.33", 50: "50", 66.67: "66.67", 83.33: "83.33",
                 100: "100"}
        assert line == (f"{prefix}goal +{shown[goal]}, loss limit {shown[loss]} (you risk "
                        f"{shown[loss]} EUR to win {shown[goal]} EUR): chance "
                        f"{100 * o.goal:.2f}%, "
                        f"expected result {o.expected_result:+.2f} EUR per session, "
                        f"{o.expected_spins:.1f} spins")


def test_a_long_grid_shows_a_progress_bar_on_stderr(odds, capsys, monkeypatch):
    import orvane_odds.grid_command as grid_command
    from orvane_odds.__main__ import main

    monkeypatch.setattr(grid_command, "PROGRESS_DELAY", 0)   # as if the grid took long
    status, out, err = run(main, ["--steps", "3", "--balance", "100"], capsys)
    assert status == 0 and "settings:" in err and "/9" in err
    assert "settings:" not in out


@pytest.mark.parametrize("argv, message", [
    (["--plot", "grid.txt"], "'{tmp}/grid.txt' does not end in .png"),
    (["--plot", "missing/grid.png"], "the folder {tmp}/missing does not exist"),
    (["--steps", "1"], "argument --steps: '1' is not a number of steps from 2 to 1000"),
    (["--goals", "10"], "argument --goals: '10' is not a range LOW:HIGH"),
    (["--goals", "0:10"], "argument --goals: '0' must be an amount above 0"),
    (["--goals", "30:10"], "argument --goals: '30:10' runs backwards"),
    (["--losses", "10:600"], "argument --losses: a loss limit above the balance 500 cannot be played"),
    (["--goals", "1:1.05"], "argument --goals/--losses: 1 to 1.05 holds fewer than 40 different"),
    (["--table", "Nowhere"], "argument --table: invalid choice: 'Nowhere'"),
    (["--table", "Classic Wheel", "--currency", "USD"],
     "argument --currency: 'Classic Wheel' plays EUR, not 'USD'"),
    (["--base-unit", "-1"], "argument --base-unit: '-1' must be an amount above 0"),
    (["--balance", "nan"], "argument --balance: 'nan' must be an amount above 0"),
    (["--progression", "2, x"], "argument --progression: 'x' is not a multiplier"),
    (["--limit", "0"], "argument --limit: '0' must be an amount above 0"),
    (["--min-chance", "150"], "argument --min-chance: '150' is not a percentage from 0 to 100"),
    (["--progression", "0"], "python -m orvane_odds grid: error: progression: the stake per "
                             "number never rises above 0"),
])
def test_bad_options_are_refused_with_status_2_and_no_chart(odds, capsys, tmp_path, argv, message):
    from orvane_odds.__main__ import main

    argv = [str(tmp_path / a) if a.endswith((".png", ".txt")) else a for a in argv]
    if "--plot" not in argv:
        argv += ["--plot", str(tmp_path / "grid.png")]
    status, out, err = run(main, argv, capsys)
    assert status == 2
    assert message.format(tmp=tmp_path) in err and "Traceback" not in err
    assert "Heatmaps written" not in out and os.listdir(tmp_path) == []


def test_a_chart_that_cannot_be_written_is_an_error(odds, capsys, tmp_path):
    from orvane_odds.__main__ import main

    (tmp_path / "taken.png").mkdir()                   # a folder where the file would go
    status, out, err = run(main, ["--steps", "2", "--plot", str(tmp_path / "taken.png")], capsys)
    assert status == 2
    assert err.startswith(f"python -m orvane_odds grid: error: the chart cannot be written to "
                          f"{tmp_path / 'taken.png'}")
    assert "Heatmaps written" not in out


def test_a_folder_that_cannot_be_written_is_refused_before_the_grid(odds, capsys, tmp_path, monkeypatch):
    import orvane_odds.cli_args as cli_args
    from orvane_odds.__main__ import main

    locked = tmp_path / "locked"
    locked.mkdir()
    locked.chmod(0o500)
    if os.geteuid() == 0:  # root may write anywhere: the folder answers as it would to a user
        real = os.access
        monkeypatch.setattr(cli_args.os, "access", lambda path, mode: False
                            if os.path.samefile(path, locked) else real(path, mode))
    try:
        status, out, err = run(main, ["--plot", str(locked / "grid.png")], capsys)
    finally:
        locked.chmod(0o700)
    assert status == 2 and f"the folder {locked} cannot be written" in err and out == ""
    assert os.listdir(locked) == []


def test_a_base_unit_the_table_does_not_offer_is_noted(odds, capsys):
    from orvane_odds.__main__ import main

    status, out, err = run(main, ["--steps", "2", "--base-unit", "3"], capsys)
    assert status == 0
    assert "note: Virtual Table 1 offers the base units 0.1, 0.5, 1, 2, 5, 25 in EUR" in err


# ---- the tables ----

def test_the_host_plays_the_tables_of_the_catalogue_the_package_carries(odds, monkeypatch):
    from orvane_odds import virtual_tables

    monkeypatch.syspath_prepend(HOST)
    monkeypatch.delitem(sys.modules, "virtual_table", raising=False)
    import virtual_table

    # The file of this checkout; the package imported here may be an installed copy of it.
    checkout = os.path.join(os.path.dirname(HOST), "odds", "orvane_odds", "virtual_tables.json")
    assert os.path.samefile(virtual_table.catalogue_path(), checkout)
    with open(checkout, encoding="utf-8") as f:
        assert virtual_tables.load_catalogue() == json.load(f)
    assert virtual_table.DEFAULT_TABLE == virtual_tables.DEFAULT_TABLE == "Virtual Table 1"
    with pytest.raises(LookupError, match="no virtual table 'x'; the tables are 'Virtual Table 1'"):
        virtual_tables.find_table("x")


def test_a_catalogue_whose_limits_are_out_of_order_is_refused_by_name(odds, monkeypatch, tmp_path):
    from orvane_odds import virtual_tables

    monkeypatch.syspath_prepend(HOST)
    import virtual_table

    catalogue = virtual_tables.load_catalogue()
    limits = catalogue["tables"][1]["limits"]["EUR"]
    limits["straight_up"] = limits.pop("straight_up")  # the same seven, the first now last
    path = tmp_path / "virtual_tables.json"
    path.write_text(json.dumps(catalogue))
    with pytest.raises(ValueError, match="the limits of 'Classic Wheel' in EUR must be "
                                         "straight_up, split, street"):
        virtual_table.read_tables(path)
    del catalogue["tables"][1]
    path.write_text(json.dumps(catalogue))
    tables, default = virtual_table.read_tables(path)
    assert [t.name for t in tables] == ["Virtual Table 1", "Speed Roulette"]
    assert tables[1].bet_seconds == 12.0 and tables[0].limits["USD"][0] == 250


def test_without_tqdm_the_grid_is_drawn_without_a_bar(odds, capsys, monkeypatch):
    from orvane_odds.__main__ import main

    monkeypatch.setitem(sys.modules, "tqdm", None)             # import tqdm fails
    status, out, err = run(main, ["--steps", "2"], capsys)
    assert status == 0 and "Best chance: " in out
    assert err == "note: no progress bar: tqdm is not installed (pip install tqdm)\n"


@pytest.mark.parametrize("argv", [["grid", "--steps", "2"], ["--base-units", "1", "--no-estimate"]])
def test_without_matplotlib_a_plot_is_refused_before_any_work(odds, capsys, monkeypatch, tmp_path, argv):
    from orvane_odds.__main__ import main

    monkeypatch.setitem(sys.modules, "matplotlib", None)      # find_spec answers None
    with pytest.raises(SystemExit) as done:
        main([*argv, "--plot", str(tmp_path / "chart.png")])
    captured = capsys.readouterr()
    assert done.value.code == 2 and captured.out == "" and os.listdir(tmp_path) == []
    assert "drawing the chart needs matplotlib, which is not installed" in captured.err


@pytest.mark.parametrize("value, currency, text", [
    (500, "", "500"), (12.5, "", "12.50"), (333333.33, "EUR", "333333.33 EUR"),
    (1_000_000, "USD", "1000000 USD"), (-2.62, "EUR", "-2.62 EUR"), (0.01, "", "0.01"),
    # What rounds to nothing from below is no loss: never "-0.00" or "-0".
    (-0.004, "EUR", "0.00 EUR"), (-0.0, "", "0"), (-1e-12, "", "0.00"), (-0.006, "", "-0.01")])
def test_amounts_show_to_the_cent_and_never_in_exponent_form(odds, value, currency, text):
    from orvane_odds.money import money

    assert money(value, currency) == text


@pytest.mark.parametrize("value, currency, text", [
    (9.74, "EUR", "+9.74 EUR"), (-9.74, "", "-9.74"), (0.0, "", "0.00"), (-0.0, "", "0.00"),
    (-0.004, "EUR", "0.00 EUR"), (0.004, "", "0.00"), (-0.0051, "", "-0.01"), (0.0051, "", "+0.01"),
    (-1234567.891, "", "-1234567.89")])
def test_a_result_shows_its_sign_and_what_rounds_to_nothing_shows_none(odds, value, currency, text):
    from orvane_odds.money import signed

    assert signed(value, currency) == text


@pytest.mark.parametrize("chance, text", [(-1e-17, "0.00%"), (0.0, "0.00%"), (1e-9, "under 0.01%"),
                                          (0.7112, "71.12%"), (1 - 1e-9, "over 99.99%"), (1.0, "100.00%")])
def test_a_chance_a_solve_leaves_a_hair_below_zero_shows_as_zero(odds, chance, text):
    from orvane_odds.money import percent

    assert percent(chance) == text


def test_a_best_setting_the_grid_has_none_of_says_why(odds, capsys):
    from orvane_odds.__main__ import main

    assert main(["grid", "--steps", "3", "--min-chance", "99.9"]) == 0
    out = capsys.readouterr().out
    line = next(line for line in out.splitlines() if line.startswith("Best price"))
    assert line.endswith("none: no setting of the grid reaches a 99.9% chance of the goal (the "
                         f"highest is {re.search(r'chance ([0-9.]+%)', out).group(1)}); give a "
                         "lower --min-chance or other --goals and --losses")


def test_the_best_cells_markers_are_whole_at_the_edge_and_the_legend_draws_the_line_as_drawn(odds):
    from orvane_odds.grid import odds_grid
    from orvane_odds.grid_chart import build_grid_figure

    goals = losses = [20, 60, 100]
    grid = odds_grid(1, 100, goals, losses)
    fig = build_grid_figure(grid, "t", "EUR", 0.5)
    stars = [line for ax in fig.axes for line in ax.lines if line.get_marker() == "*"]
    assert stars and all(not line.get_clip_on() for line in stars)
    goal, loss = grid.setting(grid.best_chance())
    assert loss == losses[-1] or goal == goals[0]          # this grid's best is on its edge
    handle = next(h for h in fig.legends[0].legend_handles if "where the chance" in h.get_label())
    assert handle.get_color() == "white" and handle.get_path_effects()
