"""What the player reads of a play and of a setting: why the play stopped (worked out from the
final state beside the record's own label), what of the typed numbers and progression is
played, the three shares of sessions that end better, the same and worse, and a setting whose
first stake cannot be played, refused with its reason before anything is written."""

import os
import re
import sys

import pytest
from hypothesis import given, strategies as st

from support.demo import DEMO_DIR, field, run_demo

if DEMO_DIR not in sys.path:
    sys.path.insert(0, DEMO_DIR)

import odds_settings  # noqa: E402
import stop_reason  # noqa: E402


@pytest.mark.parametrize("args, outcome, stopped, check", [
    # One number from a stake of 1 (1, 1, 2, ...) and a loss limit of 2: two misses leave 98
    # and a next stake of 2, which would pass the limit; the record calls that "Table Limit".
    # Seed 11's wheel misses 5 at once.
    (["--numbers", "5", "--progression", "1", "--balance", "100", "--loss-limit", "2",
      "--goal", "1000"], "Table Limit",
     "the loss limit (the next stake, 2.00 EUR, would have taken the balance below 98.00 EUR)",
     lambda final: final == 98),
    # A miss moves one number's stake to 201, over the table's 200: stopped by the table.
    (["--numbers", "5", "--progression", "1,201", "--goal", "1000"], "Table Limit",
     "the table's limit (a stake per number of 201.00 EUR over its 200.00 EUR)",
     lambda final: (final - 499) % 36 == 0),
    # Any hit of 13 numbers wins 23: a goal of 1 is reached by the first hit.
    (["--goal", "1"], "Won", "the goal", lambda final: final >= 501),
])
def test_the_summary_says_what_stopped_the_play_beside_the_records_label(tmp_path, args, outcome,
                                                                          stopped, check):
    proc = run_demo(tmp_path, *args, "--seed", "11", "--no-estimates")
    assert proc.returncode == 0, proc.stdout + proc.stderr
    out = proc.stdout
    assert field(out, "Outcome") == f"{outcome} ({stop_reason.MEANINGS[outcome]})"
    assert field(out, "Stopped by") == stopped
    assert check(float(field(out, "Final balance").split()[0]))


def state(final, hits, **changes):
    values = dict(initial_balance=100, goal=20, max_loss=30, final_balance=final, base_unit=1,
                  numbers=2, progression=[1, 2, 4], hits=hits, straight_up_limit=3)
    values.update(changes)
    return stop_reason.FinalState(**values)


@pytest.mark.parametrize("final_state, said", [
    (state(120, [True]), "the goal"),
    # Back at the start after a hit, a miss and a miss: the next step asks 4 per number.
    (state(100, [True, False, False]), "the table's limit (a stake per number of 4.00 EUR over its 3.00 EUR)"),
    # Three misses from 100 leave 86; the next step, 6 on 2 numbers, would leave 74.
    (state(86, [False, False, False], max_loss=20, straight_up_limit=None),
     "the loss limit (the next stake, 12.00 EUR, would have taken the balance below 80.00 EUR)"),
    (state(100, [], max_loss=-10), "a fall below the loss limit (110.00 EUR)"),
    # A first stake over the loss limit: nothing is played.
    (state(100, [], max_loss=1), "the loss limit (the next stake, 2.00 EUR, would have taken the balance below 99.00 EUR)"),
    (state(105, [True], straight_up_limit=None), None),
])
def test_the_stop_worked_out_from_the_final_state(final_state, said):
    assert stop_reason.stopped_by(final_state, "EUR") == said


def test_every_label_live_play_gives_is_explained():
    assert set(stop_reason.MEANINGS) == {"Won", "Lost", "Tied", "Table Limit"}
    assert stop_reason.meaning("Something else") is None


def read(numbers, progression):
    found, played = odds_settings.read_strategy_texts(numbers, progression)
    return odds_settings.reading(numbers, progression, found, played)


@pytest.mark.parametrize("numbers, progression, played, steps, warnings", [
    ("8,11,17", "1,2,4", [8, 11, 17], [1, 2, 4, 6, 10, 16], []),
    ("", "", list(range(1, 14)), [1, 1, 2, 3, 5, 8], []),
    ("7 17 27", "", list(range(1, 14)), [1, 1, 2, 3, 5, 8],
     ["Your numbers could not be read, so Orvane plays 1 to 13. Separate them with commas, like 7,17,27."]),
    ("1,2,40", "5", [1, 2], [5, 5, 10, 15, 25, 40],
     ["40 is not on the wheel (0 to 36) and is left out"]),
    ("3;x;3", "", [3], [1, 1, 2, 3, 5, 8],
     ["'x' is not a number from 0 to 36 and is left out", "3 is typed more than once; it is played once"]),
    ("8.9, 11", "", [8, 11], [1, 1, 2, 3, 5, 8], ["8.9 is not a whole number; Orvane plays it as 8"]),
    ("1", "1,-2,4", [1], [1, 4, 5, 9, 14, 23], ["The multiplier -2 is below 0 and is left out"]),
    ("1", "[]", [1], [1, 1, 2, 3, 5, 8],
     ["No multiplier of 0 or more could be read, so Orvane plays the Fibonacci progression 1, 1, 2, 3, 5, 8, ..."]),
])
def test_the_reading_says_what_is_played_and_what_is_not(numbers, progression, played, steps, warnings):
    reading = read(numbers, progression)
    assert reading["numbers"] == played
    assert reading["progression"][:6] == steps
    assert reading["warnings"] == warnings


@given(st.lists(st.integers(0, 10**6), min_size=3, max_size=3).filter(any))
def test_the_three_shares_shown_add_up_to_100_percent(weights):
    total = sum(weights)
    parts = dict(zip(("better", "same", "worse"), (w / total for w in weights)))
    shown = odds_settings.shown_shares(parts)
    numbers = {}
    for key, text in shown.items():
        m = re.fullmatch(r"(under |over )?(\d+\.\d\d)%", text)
        assert m, text
        numbers[key] = float(m.group(2))
        assert abs(numbers[key] - 100 * parts[key]) <= 0.01 + 1e-9 or m.group(1)
        if 0 < parts[key] < 1:
            assert text not in ("0.00%", "100.00%")
    if not any(t.startswith(("under", "over")) for t in shown.values()):
        assert round(sum(numbers.values()), 2) == 100.00


def test_a_first_stake_over_the_loss_limit_is_refused_before_anything_is_written(tmp_path):
    proc = run_demo(tmp_path, "--balance", "100", "--loss-limit", "5")
    assert proc.returncode == 2
    assert ("The first stake, 13.00 EUR (1.00 on each of 13 numbers), is over your loss limit of "
            "5 EUR: nothing would be played.") in proc.stderr
    folder = tmp_path / "appdata" / "Quillon_Roulette"
    assert not (folder / "form_data.txt").exists() and not (folder / "records.sqlite3").exists()
    assert not os.path.exists(tmp_path / "page")


@pytest.mark.parametrize("final, parts, said", [
    (60, {"better": 0.75, "same": 0.25, "worse": 0.0}, "You lost 40.00 EUR; no session with these settings ends worse."),
    (60, {"better": 0.5, "same": 0.25, "worse": 0.25}, "You lost 40.00 EUR; 25.00% of sessions with these settings end worse."),
    (130, {"better": 0.0, "same": 0.4, "worse": 0.6}, "You won 30.00 EUR; no session with these settings ends better."),
    (130, {"better": 0.00001, "same": 0.4, "worse": 0.59999}, "You won 30.00 EUR; under 0.01% of sessions with these settings end better."),
    (100, {"better": 0.3, "same": 0.2, "worse": 0.5}, "You ended where you started; 20.00% of sessions with these settings end the same."),
])
def test_the_headline_is_the_plain_fact_and_how_it_compares(final, parts, said):
    assert odds_settings.headline(final, 100, "EUR", parts) == said


def test_a_result_that_rounds_to_nothing_reads_as_nothing_and_one_spin_as_one(tmp_path):
    # One number at 0.10 from 1.10, a loss limit of 0.20: a session loses about 0.005 on
    # average (shown as 0.00, never -0.00). Seed 3's wheel misses 17: the loss limit stops the
    # play after its one spin.
    proc = run_demo(tmp_path, "--balance", "1.1", "--goal", "5", "--loss-limit", "0.2",
                    "--numbers", "17", "--base-unit", "0.1", "--seed", "3", "--no-estimates")
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert "-0.00" not in proc.stdout
    assert re.search(r"^  Expected result: 0\.00 EUR per session", proc.stdout, re.M), proc.stdout
    assert field(proc.stdout, "Spins").startswith("1 with a stake:")
    assert field(proc.stdout, "Table checks").startswith(
        "the chips matched the stake taken off the balance on the one spin;")
