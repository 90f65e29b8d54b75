"""Reference safety of a live play's failures and of the installer functions: called many
times on their success and error paths, they keep the reference counts of their arguments
and the traced memory of the process flat."""

import gc
import os
import sys
import time
import tracemalloc

import pytest

from support.fake_table import InstantTable, QuietChart
from support.values import Explosive

BYTES_PER_CALL = 8  # less than one leaked small object per call


def settled_memory():
    """Traced memory once garbage is collected and the interpreter's type-attribute cache is
    emptied: that cache keeps the last attribute name looked up in each of its slots, and
    under the address sanitizer's allocator (no quick reuse of addresses) the interpreter's
    own look-ups by C string fill it with thousands of names."""
    sys._clear_type_cache()
    gc.collect()
    return tracemalloc.get_traced_memory()[0]


def growth(call, calls):
    """Traced memory kept by `calls` calls, after as many to warm up: the smaller of two such
    rounds, so that a free list the interpreter fills once does not count, while a leak
    shows in both."""
    for _ in range(calls):
        call()
    rounds = []
    tracemalloc.start()
    try:
        for _ in range(2):
            before = settled_memory()
            for _ in range(calls):
                call()
            rounds.append(settled_memory() - before)
    finally:
        tracemalloc.stop()
    return min(rounds)


def stays_flat(call, watched, calls):
    counts = [sys.getrefcount(o) for o in watched]
    grown = growth(call, calls)
    assert grown < calls * BYTES_PER_CALL
    assert [sys.getrefcount(o) for o in watched] == counts


def fresh(text):
    """A str object of its own, so that its reference count is ours to watch."""
    return "".join(list(text))


# ---- live play ----

class Failure(Exception):
    pass


class QuietHost(InstantTable):
    """An instant host that records nothing: three spins a play, each dealing 5; `failing`
    names the operation that raises."""

    def __init__(self, failing=None):
        super().__init__()
        self.spins = 0
        if failing:
            def fail(*args, **kwargs):
                raise Failure(failing)
            setattr(self, failing, fail)

    def max_bets(self, casino, table):
        return [100 if self.spins < 3 else 0] * 7

    def result_check(self, casino, table, flag):
        self.spins += 1
        return 5


class Flips:
    """A liveStats that turns true after the chart would have been opened."""

    def __init__(self):
        self.asked = 0

    def __bool__(self):
        self.asked += 1
        return self.asked % 2 == 0


PLAY_FAILURES = {
    # name: (failing host operation, argument overrides, expected exception)
    "a short play that ends well": (None, {}, None),
    **{f"host {op} raises": (op, {}, Failure) for op in [
        "is_light", "max_bets", "can_I_bet", "optimize_bet_placement", "click_at_base_unit",
        "click_on_number", "click_at_double", "bet_time_closed", "result_check", "format_time",
        "save_balance", "save_data", "send_email"]},
    "base unit of no number": (None, {"base_unit": "x"}, TypeError),
    "base unit refused": (None, {"base_unit": -1}, ValueError),
    "balance that cannot be rounded": (None, {"initial_balance": None}, TypeError),
    "number whose test raises": (None, {"number": Explosive()}, ArithmeticError),
    "chart that was never opened": (None, {"liveStats": Flips()}, UnboundLocalError),
    "no form file": (None, {"number": 0}, FileNotFoundError),
}


@pytest.mark.parametrize("case", PLAY_FAILURES)
def test_live_play_paths_stay_flat(orvane, monkeypatch, tmp_path, case):
    failing, overrides, error = PLAY_FAILURES[case]
    monkeypatch.setattr(orvane, "Live_Graph", QuietChart())
    monkeypatch.setattr(time, "sleep", lambda s: None)
    monkeypatch.setenv("APPDATA", str(tmp_path))  # a folder without a form file
    args = dict(casino=fresh("casino"), table=fresh("table"), currency=fresh("EUR"),
                base_unit=float("0.5"), initial_balance=float("1000.5"), goal=50, max_loss=500,
                number=[[5, 17], [1, 2]], to_addr=fresh("p@x.org"), version=fresh("v1"),
                liveStats=True)
    args.update(overrides)

    host = QuietHost(failing)
    monkeypatch.setattr(orvane, "Rotanda", host)

    def call():
        host.spins = 0
        if error is None:
            assert orvane.Orvane_Strategy(**args) is None
        else:
            with pytest.raises(error):
                orvane.Orvane_Strategy(**args)

    watched = [v for k, v in args.items() if k not in ("goal", "max_loss", "liveStats")]
    stays_flat(call, watched, 200)


# ---- the installer ----

PAGE = "<div m>\n  <div>\n  </div>\n</div>\nanchor\nkept\n"
INSERTIONS = ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]
DELETIONS = ["delete_blocks_from_html_file", "delete_blocks_from_js_file"]
# name: (function, arguments by placeholder, exception raised). Every function on its success
# path and with arguments it cannot bind; the failures inside the file work, which each kind
# shares, once per kind.
INSTALLER_CASES = {
    **{f"{fn}: inserted": (fn, ("page", "code", "anchor"), None) for fn in INSERTIONS},
    **{f"{fn}: deleted": (fn, ("page", "markers"), None) for fn in DELETIONS},
    **{f"{fn}: binding": (fn, ("page",), TypeError) for fn in INSERTIONS + DELETIONS},
    **{f"insertion: {what}": ("add_code_after_two_lines", args, None) for what, args in [
        ("not found", ("page", "code", "absent")),
        ("no file", ("missing", "code", "anchor")),
        ("text that cannot be written", ("page", "five", "anchor")),
        ("anchor of no text", ("page", "code", "markers"))]},
    **{f"deletion: {what}": ("delete_blocks_from_js_file", args, raises) for what, args, raises in [
        ("no file", ("missing", "markers"), FileNotFoundError),
        ("marker of no text", ("page", "bad markers"), TypeError),
        ("markers not iterable", ("page", "five"), TypeError)]},
}


class Sink:
    """Standard output for what the insertions print: kept nowhere, not even in a buffer."""

    def write(self, text):
        return len(text)

    def flush(self):
        pass


@pytest.mark.parametrize("case", INSTALLER_CASES)
def test_installer_paths_stay_flat(installer, tmp_path, monkeypatch, case):
    name, placeholders, raises = INSTALLER_CASES[case]
    page = tmp_path / "page.html"
    values = {"page": fresh(str(page)), "missing": fresh(str(tmp_path / "missing.html")),
              "code": fresh("X\n"), "anchor": fresh("anchor"), "absent": fresh("no such line"),
              "markers": [fresh("m"), fresh("anchor")], "bad markers": [fresh("k"), 5],
              "five": 5}
    args = [values[p] for p in placeholders]
    fn = getattr(installer, name)
    monkeypatch.setattr(sys, "stdout", Sink())

    def call():
        page.write_text(PAGE)
        if raises is None:
            assert fn(*args) is None
        else:
            with pytest.raises(raises):
                fn(*args)

    # The sync of each rewrite costs time and no memory.
    monkeypatch.setattr(os, "fsync", lambda fd: None)
    stays_flat(call, [v for v in args if v != 5], 400)
