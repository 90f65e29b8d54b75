"""python -m orvane_odds advise: the suggestions printed beside the player's setting with the
texts to type, the chart of every setting tried, and bad options refused with status 2 before
any work."""

import os

import orvane_odds
import pytest
from orvane_odds.__main__ import main
from orvane_odds.advice import advise

SMALL = ["--table", "Classic Wheel", "--balance", "100", "--goal", "30", "--max-loss", "60"]


def test_the_table_shows_each_suggestion_its_texts_and_the_players_setting(capsys):
    assert main(["advise", *SMALL, "--numbers", "8,11,17", "--progression", "1,2,4",
                 "--base-unit", "1", "--top", "3"]) == 0
    out = capsys.readouterr().out
    advice = advise(100, 30, 60, (0.5, 1, 5, 10), straight_up_limit=100,
                    current=([8, 11, 17], [1.0, 2.0, 4.0], 1), top=3)
    lines = out.splitlines()
    c = orvane_odds.ceiling(100, 30, 60, 0.5, straight_up_limit=100)
    assert f"The best any straight-up system can do here (in chips of 0.50): {100 * c.best:.2f}%." \
        in lines
    assert f"No betting system of any kind can beat {100 * c.bound:.2f}%." in lines
    assert any(line.startswith("Every setting loses 1/37 of what it stakes on average") for line in lines)
    assert lines[0].startswith("Classic Wheel (Demo Casino), EUR: balance 100, goal +30, loss "
                               "limit 60, straight-up limit 100 EUR")
    for k, s in enumerate(advice.suggestions, 1):
        row = next(line for line in lines if line.startswith(f"{k:>3} "))
        assert row.split()[1:4] == [str(s.count), f"{s.base_unit:g}" if s.base_unit >= 1 else
                                    f"{s.base_unit:.2f}", f"{100 * s.odds.goal:.2f}%"]
        assert f"{s.odds.expected_result:.2f} EUR" in row
        assert f"{s.odds.expected_spins:.1f}" in row
        assert f"numbers: {s.numbers_text}" in out
        assert f"progression: {s.progression_text}" in out
    you = next(line for line in lines if line.startswith("you "))
    own = orvane_odds.session_odds(1, 100, 30, 60, numbers=[8, 11, 17], progression=[1, 2, 4],
                                   straight_up_limit=100)
    assert you.split()[1] == "3" and f"{100 * own.goal:.2f}%" in you


def test_the_chart_is_a_png_of_every_setting_tried(tmp_path, capsys):
    from orvane_odds.advice_chart import build_advice_figure

    path = tmp_path / "advice.png"
    assert main(["advise", *SMALL, "--plot", str(path)]) == 0
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert f"Chart written to {path}" in capsys.readouterr().out
    advice = advise(100, 30, 60, (0.5, 1, 5, 10), straight_up_limit=100,
                    current=(list(range(1, 14)), None, 1))
    fig = build_advice_figure(advice, "title", "EUR")
    for ax in fig.axes:
        assert ax.get_xlabel() == "expected result per session (EUR)"
        assert ax.get_ylabel() == "chance of reaching the goal (%)"
        dots = ax.collections[0].get_offsets()
        assert len(dots) == len(advice.tried)
    close = fig.axes[1]
    labels = [t.get_text() for t in close.texts]
    for k, s in enumerate(advice.suggestions, 1):
        assert f"{k}: {s.count} number{'s' * (s.count != 1)}, base unit" in labels[k - 1]
    assert any(label.startswith("you: 13 numbers, base unit 1") for label in labels)
    # The ceiling and the bound are horizontal lines at their chances.
    levels = {round(line.get_ydata()[0], 9) for line in close.lines
              if len(set(line.get_ydata())) == 1}
    assert {round(100 * advice.ceiling.best, 9), round(100 * advice.ceiling.bound, 9)} <= levels


@pytest.mark.parametrize("argv, message", [
    (["--currency", "USD", "--table", "Classic Wheel"], "plays EUR, not 'USD'"),
    (["--balance", "-5"], "'-5' must be an amount above 0"),
    (["--goal", "x"], "'x' is not an amount"),
    (["--max-loss", "600"], "a loss limit above the balance 500 cannot be played"),
    (["--progression", "1,x"], "'x' is not a multiplier"),
    (["--base-unit", "0"], "'0' must be an amount above 0"),
    (["--top", "0"], "'0' is not a number of suggestions"),
    (["--table", "Nowhere"], "invalid choice: 'Nowhere'"),
    (["--plot", "chart.txt"], "does not end in .png"),
])
def test_bad_options_stop_with_status_2_and_a_message(argv, message, capsys, tmp_path):
    os.chdir(tmp_path)
    with pytest.raises(SystemExit) as done:
        main(["advise", *argv])
    assert done.value.code == 2
    err = capsys.readouterr().err
    assert message in err and "Traceback" not in err
    assert os.listdir(tmp_path) == []


def test_a_setting_live_play_would_refuse_is_an_error_line(capsys):
    # All 37 numbers and a first stake that rounds to 0: every spin would hit and restart the
    # progression, so live play refuses the setting.
    every = ",".join(str(n) for n in range(37))
    assert main(["advise", *SMALL, "--numbers", every, "--base-unit", "0.001"]) == 2
    err = capsys.readouterr().err
    assert err.startswith("python -m orvane_odds advise: error: progression")   # no search ran


def test_a_players_setting_whose_goal_is_almost_never_reached_reads_under_a_hundredth(capsys):
    """35 numbers climbing a thousand chips one at a time: 9.1e-20, not "0.00%"."""
    assert main(["advise", "--balance", "1000", "--goal", "1000", "--max-loss", "1000",
                 "--numbers", ",".join(map(str, range(1, 36))), "--base-unit", "1", "--top", "1"]) == 0
    you = next(line for line in capsys.readouterr().out.splitlines() if line.startswith("you "))
    assert you.split()[:5] == ["you", "35", "1", "under", "0.01%"]
