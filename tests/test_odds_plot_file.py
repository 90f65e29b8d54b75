"""python -m orvane_odds --plot FILE.png: a name that is not a PNG file, a folder that does not
exist or a file that cannot be written is a usage error (status 2) before or instead of a
chart, never a traceback or a chart under another name."""

import os

import pytest


@pytest.fixture(scope="module")
def odds():
    import orvane_odds

    return orvane_odds


@pytest.mark.parametrize("name, message", [
    ("noext", "'{path}' does not end in .png"),
    ("x.txt", "'{path}' does not end in .png"),
    ("missing/x.png", "the folder {folder} does not exist"),
])
def test_a_plot_name_that_cannot_be_a_png_file_is_refused_before_any_work(odds, tmp_path, capsys, name, message):
    from orvane_odds.__main__ import main

    path = tmp_path / name
    with pytest.raises(SystemExit) as done:
        main(["--base-units", "1", "--no-estimate", "--plot", str(path)])
    err = capsys.readouterr().err
    assert done.value.code == 2
    assert message.format(path=path, folder=path.parent) in err and "Traceback" not in err
    assert sorted(os.listdir(tmp_path)) == []          # no chart under any name


def test_a_chart_that_cannot_be_written_is_an_error_not_a_traceback(odds, tmp_path, capsys):
    from orvane_odds.__main__ import main

    (tmp_path / "taken.png").mkdir()                   # a folder where the file would go
    assert main(["--base-units", "1", "--no-estimate", "--plot", str(tmp_path / "taken.png")]) == 2
    captured = capsys.readouterr()
    assert captured.err.startswith(f"python -m orvane_odds: error: the chart cannot be written to {tmp_path / 'taken.png'}")
    assert "Chart written" not in captured.out


def test_an_upper_case_png_name_is_a_png_file(odds, tmp_path):
    from orvane_odds.__main__ import main

    path = tmp_path / "CHANCE.PNG"
    assert main(["--base-units", "1", "--no-estimate", "--plot", str(path)]) == 0
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("argv, prefix", [
    (["--base-units", "1", "--no-estimate"], "python -m orvane_odds"),
    (["grid", "--steps", "2"], "python -m orvane_odds grid"),
    (["advise", "--table", "Classic Wheel", "--balance", "100", "--goal", "30", "--max-loss",
      "60"], "python -m orvane_odds advise"),
])
def test_a_chart_whose_writing_fails_half_way_leaves_no_file(odds, tmp_path, capsys, monkeypatch, argv, prefix):
    import errno

    from matplotlib.figure import Figure
    from orvane_odds.__main__ import main

    def full_disk(self, name, **kwargs):
        with open(name, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")             # the start of a chart, then no room
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

    monkeypatch.setattr(Figure, "savefig", full_disk)
    path = tmp_path / "chance.png"
    assert main([*argv, "--plot", str(path)]) == 2
    err = capsys.readouterr().err
    assert err.startswith(f"{prefix}: error: the chart cannot be written to {path}: "
                          f"{os.strerror(errno.ENOSPC)}")
    assert os.listdir(tmp_path) == []                   # neither the chart nor a piece of it


def test_a_chart_replaces_an_older_one_whole(odds, tmp_path):
    from orvane_odds.__main__ import main

    path = tmp_path / "chance.png"
    path.write_bytes(b"an older chart")
    assert main(["--base-units", "1", "--no-estimate", "--plot", str(path)]) == 0
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert os.listdir(tmp_path) == ["chance.png"]
