"""The stand-in host's records (SQLite in the user data folder) and its chart (a PNG at every
update)."""

import importlib.util
import os
import sqlite3
import struct
import sys

import pytest

HOST = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "host")
if HOST not in sys.path:
    sys.path.append(HOST)

import records  # noqa: E402

RECORD = ["05/03/2025", "Demo Casino", "Orvane", 1, 500, 100, 612.5, "Won", "0:12:03"]


def saved(recorder, spins, balances, record=RECORD):
    recorder.save_balance(spins)
    recorder.save_balance(balances)
    return recorder.save_data(record)


def test_a_play_is_stored_as_given_with_its_curve(tmp_path):
    rec = records.Recorder(str(tmp_path))
    spins, balances = [0, 1, 2], [500, 487.0, 612.5]
    play_id = saved(rec, spins, balances)
    spins.append(3)                                   # the strategy's list grows on: not ours
    play = records.load_play(rec.path, play_id)
    assert play["record"] == RECORD
    assert [type(v) for v in play["record"]] == [type(v) for v in RECORD]   # ints stay ints
    assert (play["spins"], play["balances"]) == ([0, 1, 2], [500, 487.0, 612.5])
    assert rec.path == str(tmp_path / "records.sqlite3") and rec.warnings == []


def test_plays_are_kept_apart(tmp_path):
    rec = records.Recorder(str(tmp_path))
    first = saved(rec, [0, 1], [500, 510.0])
    second = saved(rec, [0], [200], RECORD[:7] + ["Tied", "0:00:01"])
    assert second == first + 1
    assert records.load_play(rec.path, first)["balances"] == [500, 510.0]
    assert records.load_play(rec.path, second)["outcome"] == "Tied"
    assert records.load_play(rec.path, second)["spins"] == [0]


def test_lists_of_different_lengths_are_kept_whole(tmp_path):
    rec = records.Recorder(str(tmp_path))
    play_id = saved(rec, [0, 1, 2], [500])
    play = records.load_play(rec.path, play_id)
    assert (play["spins"], play["balances"]) == ([0, 1, 2], [500, None, None])


def test_a_record_without_its_two_lists_is_still_stored_and_the_gap_noted(tmp_path):
    rec = records.Recorder(str(tmp_path))
    play_id = rec.save_data(RECORD)
    assert records.load_play(rec.path, play_id)["record"] == RECORD
    assert rec.warnings == ["0 balance lists came before the record, not 2"]


@pytest.mark.parametrize("record, error, message", [
    (RECORD[:8], ValueError, "nine-item"),
    (RECORD + ["x"], ValueError, "nine-item"),
    ("Won", TypeError, "a list"),
    (RECORD[:7] + [None, "0:00:01"], TypeError, "outcome must be a str"),
    (RECORD[:6] + ["612.5"] + RECORD[7:], TypeError, "final_balance must be a number"),
])
def test_a_bad_record_is_refused_and_nothing_half_stored(tmp_path, record, error, message):
    rec = records.Recorder(str(tmp_path))
    saved(rec, [0], [500])
    rec.save_balance([0, 1])
    rec.save_balance([500, 510])
    with pytest.raises(error, match=message):
        rec.save_data(record)
    conn = sqlite3.connect(rec.path)
    try:
        assert conn.execute("SELECT COUNT(*) FROM plays").fetchone() == (1,)
        assert conn.execute("SELECT COUNT(*) FROM balance_points").fetchone() == (1,)
    finally:
        conn.close()


def test_an_unknown_play_says_so(tmp_path):
    rec = records.Recorder(str(tmp_path))
    saved(rec, [0], [500])
    with pytest.raises(LookupError, match="no play 7"):
        records.load_play(rec.path, 7)


# ---- the chart ----

@pytest.fixture
def live_graph(monkeypatch, tmp_path):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    monkeypatch.delenv("ROTANDA_CHART_WINDOW", raising=False)
    spec = importlib.util.spec_from_file_location("standin_Live_Graph", os.path.join(HOST, "Live_Graph.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", head[16:24])


def test_every_update_writes_the_chart_as_a_png(live_graph, tmp_path):
    chart = live_graph.LiveGraph("Live Stats", "Orvane", "assets/Rotanda_logo.ico", 500)
    assert os.path.dirname(chart.png_path) == str(tmp_path / "Quillon_Roulette" / "charts")
    assert not os.path.exists(chart.png_path)
    xs, ys = [0], [500]
    chart.update_graph("Orvane", xs, ys, 13)
    first = open(chart.png_path, "rb").read()
    assert png_size(chart.png_path) == (800, 450)
    xs.append(1)
    ys.append(487.0)
    assert chart.xs == [0]                         # a copy: the caller's lists grow on
    chart.update_graph("Orvane", xs, ys, 26)
    assert open(chart.png_path, "rb").read() != first
    chart.keep_alive()
    chart.run()
    assert png_size(chart.png_path) == (800, 450)
    assert live_graph.last_png() == chart.png_path
    assert [n for n in os.listdir(os.path.dirname(chart.png_path)) if n.endswith(".partial")] == []


def test_lists_that_do_not_pair_up_are_refused_and_the_last_chart_kept(live_graph):
    chart = live_graph.LiveGraph("Live Stats", "Orvane", "icon", 500)
    chart.update_graph("Orvane", [0], [500], 0)
    before = open(chart.png_path, "rb").read()
    with pytest.raises(ValueError, match="2 x values but 1 y values"):
        chart.update_graph("Orvane", [0, 1], [500], 0)
    assert open(chart.png_path, "rb").read() == before


def dashed_lines(chart):
    return sorted((line.get_label(), line.get_ydata()[0]) for line in chart.axes.get_lines()
                  if line.get_linestyle() == "--")


def test_the_goal_and_the_loss_floor_handed_over_are_dashed_lines_in_view(live_graph):
    live_graph.set_marks(goal=650, floor=120.5)
    chart = live_graph.LiveGraph("Live Stats", "Orvane", "icon", 500)
    chart.update_graph("Orvane", [0, 1, 2], [500, 480, 530], 13)
    assert dashed_lines(chart) == [("goal 650", 650), ("loss floor 120.5", 120.5), ("start 500", 500)]
    low, high = chart.axes.get_ylim()
    assert low < 120.5 and high > 650                 # both in view, with room to spare
    legend = [t.get_text() for t in chart.axes.get_legend().get_texts()]
    assert {"goal 650", "loss floor 120.5"} <= set(legend)
    # Cleared: the next chart knows only its start, as the strategy tells it.
    live_graph.set_marks()
    plain = live_graph.LiveGraph("Live Stats", "Orvane", "icon", 500)
    plain.update_graph("Orvane", [0], [500], 13)
    assert dashed_lines(plain) == [("start 500", 500)]
    assert dashed_lines(chart)[0] == ("goal 650", 650)  # a chart keeps the marks it was made with


def test_two_charts_do_not_share_a_file(live_graph):
    a = live_graph.LiveGraph("Live Stats", "Orvane", "icon", 500)
    b = live_graph.LiveGraph("Live Stats", "Orvane", "icon", 500)
    assert a.png_path != b.png_path and live_graph.charts == [a, b]


def test_no_window_without_a_display(live_graph, monkeypatch):
    monkeypatch.setenv("ROTANDA_CHART_WINDOW", "1")
    monkeypatch.delenv("DISPLAY", raising=False)
    monkeypatch.delenv("WAYLAND_DISPLAY", raising=False)
    chart = live_graph.LiveGraph("Live Stats", "Orvane", "icon", 500)
    assert chart.window is False
    chart.update_graph("Orvane", [0], [500], 0)
    chart.run()                                    # returns: nothing to wait for
    png_size(chart.png_path)
