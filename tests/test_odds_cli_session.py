"""python -m orvane_odds with the session options: the numbers and the progression typed as the
form takes them and read as live play reads the saved form, the table limit, the session's
table beside the estimate's, and the chart of its final balance."""

import math
import string

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st


@pytest.fixture(scope="module")
def odds():
    import orvane_odds

    return orvane_odds


def outcome(read, text):
    """('ok', floats) or ('error', exception type): a reading compared by value."""
    try:
        values = read(text)
    except Exception as e:  # the type is what is compared
        return "error", type(e)
    return "ok", [repr(float(v)) for v in values]


def live_numbers(orvane, text):
    return orvane.process_orvane_data({"orvane_numbers": text})[0]


def live_progression(orvane, text):
    return orvane.process_orvane_data({"orvane_progression": text})[1]


NUMBER_TEXTS = ["8,11,17", "8; 11; 17", "8,11,", "8,,11", "08,11", "8,11,x", "8 11 17",
                "37,5,5,-1,36,0", "[8, 11, 'x']", "8.9, 11", "", "{8, 11}", " 3 ", "1e3, 4",
                "0x10, 5", "True, 2", "-0, 36", "(1, 2)", "[1, [2]]", "7", "1_0, 2", "+5, 6"]
PROGRESSION_TEXTS = ["", "[]", " ; ", "2,4,6", "2,4,6,", "2;4;6", "2,,4", "5", "2, x, 6",
                     "1 2 3", "None", "1e400", "nan, 2", "0.5, 1.5", "[1, 2]", "(3,)", "1_000",
                     "inf", "-1, 2", "[1, 'x']", "0, 0", " 2 , 4 "]


@pytest.mark.parametrize("text", NUMBER_TEXTS)
def test_numbers_are_read_as_live_play_reads_the_form(odds, orvane, text):
    from orvane_odds.form_text import form_numbers

    assert outcome(form_numbers, text) == outcome(lambda t: live_numbers(orvane, t), text)


@pytest.mark.parametrize("text", PROGRESSION_TEXTS)
def test_progressions_are_read_as_live_play_reads_the_form(odds, orvane, text):
    from orvane_odds.form_text import form_progression

    assert outcome(form_progression, text) == outcome(lambda t: live_progression(orvane, t), text)


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet=string.digits + " ,;.-+[]()x_e'", max_size=24))
def test_any_short_text_is_read_as_live_play_reads_it(odds, orvane, text):
    from orvane_odds.form_text import form_numbers, form_progression

    assert outcome(form_numbers, text) == outcome(lambda t: live_numbers(orvane, t), text)
    assert outcome(form_progression, text) == outcome(lambda t: live_progression(orvane, t), text)


def session_section(out):
    lines = out.splitlines()
    start = next(k for k, line in enumerate(lines) if line.startswith("Your session, as live"))
    return lines[start:]


def expected_row(odds, unit, **settings_):
    o = odds.session_odds(unit, **settings_)
    q = " / ".join(f"{o.quantiles[level]:.2f}" for level in (0.05, 0.5, 0.95))
    return [str(unit), f"{100 * o.goal:.2f}%", f"{100 * o.loss_stop:.2f}%",
            f"{100 * o.limit_stop:.2f}%", f"{o.expected_result:+.2f}", f"{o.expected_spins:.1f}",
            f"{o.expected_staked:.2f}", *q.split()]


DEFAULT = "the default progression (played as 1, 1, 2, 3, 5, 8, 13, 21, 34, 55, ...)"


@pytest.mark.parametrize("argv, setup, kwargs", [
    ([], f"13 numbers, {DEFAULT}, no table limit", {}),
    (["--numbers", "1,2,3,4,5", "--progression", "1,2,4", "--limit", "2"],
     "5 numbers (1, 2, 3, 4, 5), progression 1, 2, 4 (played as 1, 2, 4, 6, 10, 16, 26, 42, 68, "
     "110, ...), straight-up limit 2 per number",
     dict(numbers=[1, 2, 3, 4, 5], progression=[1.0, 2.0, 4.0], straight_up_limit=2)),
    (["--numbers", "30;31;31;40", "--progression", "1.5", "--limit", "none"],
     "2 numbers (30, 31), progression 1.5 (played as 1.5, 1.5, 3, 4.5, 7.5, 12, 19.5, 31.5, 51, "
     "82.5, ...), no table limit", dict(numbers=[30, 31], progression=[1.5])),
    (["--numbers", "x y", "--progression", ""],
     f"no number from 0 to 36 in 'x y', so the default 13 numbers (1 to 13), progression 1, 1, "
     f"2, 3, 5, 8, 13, 21 (played as 1, 1, 2, 3, 5, 8, 13, 21, 34, 55, ...), no table limit",
     dict(numbers=13)),
])
def test_the_session_table_shows_session_odds_of_the_settings_as_typed(odds, capsys, argv, setup, kwargs):
    from orvane_odds.__main__ import main

    amounts = dict(initial_balance=100, goal=30, max_loss=60)
    assert main(["--base-units", "0.5,1", "--balance", "100", "--goal", "30", "--max-loss", "60",
                 "--no-estimate", *argv]) == 0
    section = session_section(capsys.readouterr().out)
    assert section[0] == f"Your session, as live play plays it: {setup}"
    assert section[1].split()[:3] == ["base", "unit", "goal"]
    rows = {unit: expected_row(odds, unit, **amounts, **kwargs) for unit in (0.5, 1)}
    assert [line.split() for line in section[2:4]] == [rows[0.5], rows[1]]
    best = max((0.5, 1), key=lambda u: odds.session_odds(u, **amounts, **kwargs).goal)
    o = odds.session_odds(best, **amounts, **kwargs)
    assert section[4].startswith(f"Best base unit for your session: {best} ({100 * o.goal:.2f}%); "
                                 f"on average a session loses {-o.expected_result:.2f}: ")


def test_a_binding_table_limit_shows_in_its_column(odds, capsys):
    from orvane_odds.__main__ import main

    assert main(["--base-units", "1", "--balance", "100", "--goal", "30", "--max-loss", "60",
                 "--numbers", "1,2,3,4,5", "--progression", "1,2,4", "--limit", "2",
                 "--no-estimate"]) == 0
    row = session_section(capsys.readouterr().out)[2].split()
    limited = odds.session_odds(1, 100, 30, 60, numbers=5, progression=[1, 2, 4],
                                straight_up_limit=2)
    assert limited.limit_stop > 0.1 and row[3] == f"{100 * limited.limit_stop:.2f}%"


@pytest.mark.parametrize("argv, message", [
    (["--progression", "2, x, 6"], "argument --progression: 'x' is not a multiplier"),
    (["--progression", "1 2 3"], "argument --progression: '1 2 3' is not a multiplier"),
    (["--limit", "0"], "argument --limit: '0' must be an amount above 0"),
    (["--limit", "lots"], "argument --limit: 'lots' is not an amount"),
    (["--distribution-unit", "3"], "argument --distribution-unit: 3 is not one of --base-units 1,2"),
])
def test_bad_session_options_are_usage_errors(odds, capsys, argv, message):
    from orvane_odds.__main__ import main

    with pytest.raises(SystemExit) as done:
        main(["--base-units", "1,2", "--no-estimate", *argv])
    captured = capsys.readouterr()
    assert done.value.code == 2 and message in captured.err and "Traceback" not in captured.err
    assert captured.out == ""


def test_a_progression_that_never_stakes_is_refused_by_name(odds, capsys):
    from orvane_odds.__main__ import main

    assert main(["--base-units", "1", "--no-estimate", "--progression", "0,0"]) == 2
    captured = capsys.readouterr()
    assert captured.err.startswith("python -m orvane_odds: error: progression: the stake per "
                                   "number never rises above 0") and captured.out == ""


# ---- the chart of the final balance ----

@pytest.mark.parametrize("low, high, width", [
    (100, 625, 10), (0, 0, 0.01), (0, 1, 0.02), (40, 255, 5), (0, 30000, 500), (1, 1.3, 0.01)])
def test_bin_widths_are_round_and_give_at_most_sixty_bins(odds, low, high, width):
    from orvane_odds.distribution_chart import bin_width

    assert bin_width(low, high) == width
    assert (high - low) / width <= 60


def test_bins_have_an_edge_on_the_goal_balance(odds):
    from orvane_odds.distribution_chart import binned

    distribution = [(96.5, 0.125), (99.99, 0.0625), (100, 0.25), (100.01, 0.25),
                    (104.99, 0.0625), (105, 0.25)]           # chances that add up exactly
    assert binned(distribution, 100, 5) == [(95, 0.1875), (100, 0.5625), (105, 0.25)]
    # A goal balance off the grid of round numbers: the bins move with it.
    assert binned(distribution, 102.5, 5) == [(92.5, 0.125), (97.5, 0.5625), (102.5, 0.3125)]


def test_the_chart_adds_the_sessions_chances_and_its_final_balance(odds):
    from orvane_odds.chart import Session, build_figure, exact_curve
    from orvane_odds.session_table import describe_setup, session_rows

    settings_ = dict(numbers=[1, 2, 3, 4, 5], progression=[1, 2, 4], straight_up_limit=2)
    rows = odds.odds_table([0.5, 1], 100, 30, 60, estimate=None)
    played = session_rows([0.5, 1], 100, 30, 60, **settings_)
    shown = played[1]
    fig = build_figure(rows, exact_curve([0.5, 1], 100, 30, 60), 100, 30, 60,
                       Session(played, shown, describe_setup(5, [1, 2, 4], 2)))
    top, bottom, cumulative = fig.axes
    session_points = next(line for line in top.lines if "your session" in line.get_label())
    assert list(session_points.get_ydata()) == [100 * r.odds.goal for r in played]

    o = shown.odds
    assert o.limit_stop > 0                              # the legend has all three stops
    reached, short = bottom.containers
    assert "goal reached: " in reached.get_label() and "table limit" in short.get_label()
    assert sum(b.get_height() for b in reached) == pytest.approx(100 * o.goal, abs=1e-9)
    assert sum(b.get_height() for b in short) == pytest.approx(100 * (1 - o.goal), abs=1e-9)
    assert min(b.get_x() for b in reached) >= 130
    assert max(b.get_x() + b.get_width() for b in short) <= 130 + 1e-9
    marks = {line.get_label().rsplit(" ", 1)[0]: line.get_xdata()[0] for line in bottom.lines}
    assert marks == {"loss floor": 40, "start": 100, "goal": 130,
                     "expected final balance": o.expected_final_balance}
    ys = cumulative.lines[0].get_ydata()
    assert all(a <= b for a, b in zip(ys, ys[1:])) and ys[-1] == pytest.approx(100, abs=1e-9)
    assert not math.isnan(ys[0])


def test_the_chart_says_a_goal_almost_never_reached_is_not_out_of_reach(odds):
    """35 numbers climbing a thousand chips one at a time: the goal's 9.1e-20 and its stop's
    float below 1 read "under 0.01%" and "over 99.99%" in the legend, never 0.00% or 100.00%."""
    from matplotlib.figure import Figure
    from orvane_odds.distribution_chart import draw_distribution

    far = odds.session_odds(1, 1000, 1000, 1000, numbers=list(range(1, 36)))
    ax = Figure().add_subplot()
    draw_distribution(ax, far, 1000, 1000, 1000)
    (short,) = ax.containers
    assert short.get_label().startswith("short of the goal: over 99.99% (stopped by the loss "
                                        "limit over 99.99%")


def test_plot_draws_the_distribution_of_the_unit_asked_for(odds, tmp_path, capsys, monkeypatch):
    import orvane_odds.chart as chart
    from orvane_odds.__main__ import main

    drawn = {}
    real = chart.build_figure

    def spy(rows, curve, *amounts, session=None):
        drawn["unit"], drawn["goal"] = session.shown.base_unit, session.shown.odds.goal
        return real(rows, curve, *amounts, session)

    monkeypatch.setattr(chart, "build_figure", lambda *a: spy(*a[:5], session=a[5]))
    path = tmp_path / "chart.png"
    assert main(["--base-units", "0.5,1,2", "--no-estimate", "--distribution-unit", "2",
                 "--plot", str(path)]) == 0
    assert drawn == {"unit": 2, "goal": odds.session_odds(2, 500, 100, 400).goal}
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # By default the best base unit for the session.
    assert main(["--base-units", "0.5,1,2", "--no-estimate", "--plot", str(path)]) == 0
    best = max((0.5, 1, 2), key=lambda u: odds.session_odds(u, 500, 100, 400).goal)
    assert drawn["unit"] == best
    capsys.readouterr()


def test_a_chance_that_is_not_0_or_1_never_shows_rounded_to_it(odds, capsys):
    from orvane_odds.__main__ import main

    # A goal a thousand times the balance: reached in about 3.6 sessions in 100,000.
    assert main(["--base-units", "1", "--balance", "100", "--goal", "100000", "--max-loss", "100",
                 "--no-estimate"]) == 0
    out = capsys.readouterr().out.splitlines()
    chance = odds.goal_probability(1, 100, 100000, 100)
    assert 0 < chance < 0.00005
    assert out[2].split()[:3] == ["1", "under", "0.01%"]
    section = session_section("\n".join(out))
    assert section[2].split()[:5] == ["1", "under", "0.01%", "over", "99.99%"]
    assert "under 0.01%" in section[3]            # the best line uses the same rule


def test_the_final_balance_columns_stay_aligned_when_a_balance_has_four_digits(odds, capsys):
    from orvane_odds.__main__ import main

    assert main(["--base-units", "1,100", "--balance", "5000", "--goal", "1000", "--max-loss",
                 "4000", "--numbers", "1,2,3", "--limit", "200", "--no-estimate"]) == 0
    section = session_section(capsys.readouterr().out)
    rows = section[2:4]
    quantiles = [odds.session_odds(u, 5000, 1000, 4000, numbers=[1, 2, 3],
                                   straight_up_limit=200).quantiles[0.95]
                 for u in (1, 100)]
    assert {len(f"{q:.2f}") for q in quantiles} == {7, 8}       # 4 and 5 digits before the point
    assert len({tuple(k for k, c in enumerate(row) if c == "/") for row in rows}) == 1
    assert len({len(row) for row in section[1:4]}) == 1


def test_the_chart_marks_the_best_base_unit_and_keeps_the_exact_dots_in_sight(odds):
    from orvane_odds.chart import Session, build_figure, exact_curve
    from orvane_odds.session_table import describe_setup, session_rows

    units = [0.5, 1, 2]
    rows = odds.odds_table(units, 100, 30, 60, estimate=None)
    played = session_rows(units, 100, 30, 60, numbers=[1, 2, 3, 4, 5], progression=[1, 2, 4])
    fig = build_figure(rows, exact_curve(units, 100, 30, 60), 100, 30, 60,
                       Session(played, played[0], describe_setup(5, [1, 2, 4], None)))
    top = fig.axes[0]
    best = max(played, key=lambda r: r.odds.goal)
    line = next(line for line in top.lines if line.get_label().startswith("best base unit"))
    assert line.get_label() == (f"best base unit for your session: {best.base_unit:g} "
                                f"({100 * best.odds.goal:.2f}%)")
    assert list(line.get_xdata()) == [best.base_unit] * 2
    dots = next(line for line in top.lines if line.get_label() == "exact, listed base units")
    marks = next(line for line in top.lines if "your session" in line.get_label()
                 and not line.get_label().startswith("best"))
    # Hollow rings above the session's crosses: both stay visible at the same base unit.
    assert dots.get_markerfacecolor() == "none" and dots.get_zorder() > marks.get_zorder()
    assert dots.get_markersize() > marks.get_markersize()


def test_a_result_that_rounds_to_nothing_never_shows_as_minus_zero(odds, capsys):
    # One number at 0.10 from 1.10 with a loss limit of 0.20: about 0.18 staked, so a session
    # loses about 0.005 on average, which is shown as 0.00 (never -0.00) in the repr, the
    # session table and the best-settings lines of the command line.
    from orvane_odds.__main__ import main

    session = odds.session_odds(0.1, 1.1, 5, 0.2, numbers=[17])
    assert -0.005 < session.expected_result < 0
    assert "(result 0.00)" in repr(session) and "-0.00" not in repr(session)
    argv = ["--no-estimate", "--balance", "1.1", "--goal", "5", "--max-loss", "0.2",
            "--numbers", "17", "--base-units", "0.1,0.2"]
    assert main(argv) in (0, None)
    assert main(["grid", "--balance", "1.1", "--goals", "4:5", "--losses", "0.2:0.3",
                 "--steps", "2", "--numbers", "17", "--base-unit", "0.1"]) in (0, None)
    out = capsys.readouterr().out
    assert "-0.00" not in out
    # Thirteen numbers cannot start within a loss limit of 0.20: no base unit is "best" there.
    assert ("Best base unit for 13 numbers with the Fibonacci progression and no table limit: "
            "none, no base unit gives the goal a chance") in out
    row = next(line.split() for line in out.splitlines() if line.split()[:2] == ["0.1", "0.47%"])
    assert row[4] == "0.00"           # the expected result column
