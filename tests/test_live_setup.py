"""Set-up of a live play: the saved form (read, emptied, re-read while empty), the numbers and
progression of a `number` pair, the defaults and the amounts."""

import json

import pytest

from live_table import (DEFAULTS, args_of, clicked_numbers, deal, ended_in_results, play, record,
                        stakes)
from reference_live import reference_strategy

pytestmark = pytest.mark.usefixtures("no_sleep")

ONE_TO_13 = list(range(1, 14))


@pytest.fixture
def form_file(tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    return tmp_path / "Quillon_Roulette" / "form_data.txt"


def write_form(path, **form):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(form))


@pytest.mark.parametrize("zero", [0, 0.0, False])
def test_form_is_read_and_emptied(orvane, host, form_file, zero):
    write_form(form_file, orvane_numbers="8; 11", orvane_progression="2,3")
    deal(host, [0, 0])
    play(orvane, number=zero)
    assert form_file.read_text() == ""
    assert clicked_numbers()[:2] == [8, 11]
    assert stakes() == [2.0, 3.0]


def test_empty_form_is_read_again_until_the_host_writes_one(orvane, host, form_file, monkeypatch):
    form_file.parent.mkdir(parents=True)
    form_file.write_text("")
    reads = []
    real_read = orvane.read_data_from_file

    def read(path):  # the module's globals are looked up at every read
        reads.append(path)
        if len(reads) == 3:
            write_form(form_file, orvane_numbers="9", orvane_progression="4")
        return real_read(path)

    monkeypatch.setattr(orvane, "read_data_from_file", read)
    deal(host, [0])
    play(orvane, number=0)
    assert reads == [str(form_file)] * 3
    assert json.loads(form_file.read_text()) == {"orvane_numbers": "9", "orvane_progression": "4"}
    assert clicked_numbers() == [9] and stakes() == [4.0]


def test_form_goes_through_process_orvane_data_of_the_module(orvane, host, form_file, monkeypatch):
    write_form(form_file, anything=1)
    seen = []
    monkeypatch.setattr(orvane, "process_orvane_data",
                        lambda data: seen.append(data) or [[30], [7]])
    deal(host, [0])
    play(orvane, number=0)
    assert seen == [{"anything": 1}]
    assert clicked_numbers() == [30] and stakes() == [7.0]


def test_missing_form_file_ends_the_play_after_making_the_folder(orvane, host, form_file):
    with pytest.raises(FileNotFoundError):
        play(orvane, number=0)
    assert form_file.parent.is_dir() and not form_file.exists()
    assert host.calls == []


def test_unreadable_form_is_left_in_place(orvane, host, form_file):
    form_file.parent.mkdir(parents=True)
    form_file.write_text("{not json")
    with pytest.raises(ValueError):
        play(orvane, number=0)
    assert form_file.read_text() == "{not json"
    assert host.calls == []


def test_no_appdata_is_a_type_error(orvane, host, monkeypatch):
    monkeypatch.delenv("APPDATA", raising=False)
    with pytest.raises(TypeError):
        play(orvane, number=0)
    assert host.calls == []


@pytest.mark.parametrize("number, numbers, first_stakes", [
    ([[5, 17, 5, 40, "8"], [2, 3]], [5, 17, 8], [2.0, 3.0, 5.0]),
    ([[5, "x"], [1, 2]], ONE_TO_13, [1.0, 2.0, 3.0]),        # one bad number drops them all
    ([[5, 17], [1, "a"]], [5, 17], [1.0, 1.0, 2.0]),         # default progression
    (7, ONE_TO_13, [1.0, 1.0, 2.0]),                          # not a pair at all
    ([[], [5]], ONE_TO_13, [5.0, 5.0, 10.0]),
    ([[0, 36, 37, -1, 36.9, True], ["0.5", 1.5]], [0, 36, 1], [0.5, 1.5, 2.0]),
    ([list(range(36, 16, -1)), [1, 1]], list(range(36, 16, -1)), [1.0, 1.0, 2.0]),
])
def test_numbers_and_progression_from_a_pair(orvane, host, form_file, number, numbers,
                                             first_stakes):
    write_form(form_file, orvane_numbers="9")
    deal(host, [-5, -5, -5])  # three misses climb the progression
    play(orvane, number=number)
    (first_plan, *_) = args_of("optimize_bet_placement")
    assert first_plan[3] == len(numbers)
    assert clicked_numbers()[:len(numbers)] == numbers
    assert stakes() == first_stakes
    assert json.loads(form_file.read_text()) == {"orvane_numbers": "9"}  # untouched


def test_base_unit_times_entry_and_count(orvane, host):
    deal(host, [40])
    play(orvane, base_unit=0.1, number=7)
    (plan,) = args_of("optimize_bet_placement")
    assert plan[3:5] == (13, 1.3)
    assert stakes() == [0.1]


@pytest.mark.parametrize("given, rounded", [
    (100, 100), (100.004, 100.0), (100.005, 100.0), (100.015, 100.02), (99.999, 100.0),
])
def test_amounts_are_rounded_to_cents_and_ints_stay_ints(orvane, host, given, rounded):
    deal(host, [])
    play(orvane, initial_balance=given, goal=given, max_loss=given, liveStats=True)
    (graph,) = args_of("LiveGraph")
    assert graph[3] == rounded and type(graph[3]) is type(rounded)
    rec = args_of("save_data")[0][0]
    assert rec[4:7] == [rounded, rounded, rounded]
    assert [type(v) for v in rec[4:7]] == [type(rounded)] * 3


@pytest.mark.parametrize("base_unit, number, message", [
    (0, 7, "base_unit must be above 0, got 0"),
    (-1.5, 7, "base_unit must be above 0, got -1.5"),
    (1, [[5], [0]], "never rises above 0"),
    (1e-70, 7, "never rises above 0"),
])
def test_a_play_that_could_never_stake_anything_is_refused(orvane, host, base_unit, number,
                                                          message):
    deal(host, [0] * 5)
    with pytest.raises(ValueError, match=message):
        play(orvane, base_unit=base_unit, number=number, goal=0)
    assert [c[0] for c in host.calls] == ["is_light"]


ALL_POCKETS = list(range(37))


class EndlessHits:
    """Every spin lands on 7, for at most `spins` spins: a play that would never end fails here
    instead of running on until the suite's time-out."""

    def __init__(self, spins=2_000):
        self.left = spins

    def __call__(self, casino, table, flag):
        self.left -= 1
        if self.left < 0:
            raise AssertionError("still playing after 2,000 hits in a row: the play never ends")
        return 7


def module_and_model(orvane, host, script, **overrides):
    """The play by the module and by the plain-Python model, each on a freshly scripted table:
    two (result or error, every host call and pause) pairs."""
    runs = []
    for fn in (orvane.Orvane_Strategy, lambda **kw: reference_strategy(orvane, **kw)):
        host.reset()
        script(host)
        try:
            result = ("returned", fn(**{**DEFAULTS, **overrides}))
        except Exception as e:
            result = ("raised", type(e), str(e))
        runs.append((result, list(host.calls)))
    return runs


def endless_hits(host):
    host.answers["result_check"] = EndlessHits()


@pytest.mark.parametrize("base_unit, number", [
    (1, [ALL_POCKETS, [0, 1]]),
    (1, [list(range(36, -1, -1)) + [5, 40, -1], [0, 2, 3]]),  # repeats and strays dropped
    (0.001, [ALL_POCKETS, [1, 1]]),                           # 0.001 rounds to no stake
    (1, [ALL_POCKETS, [0.004, 5]]),
], ids=["first entry 0", "every pocket in another order", "base unit 0.001", "entry 0.004"])
def test_every_pocket_with_a_first_stake_of_0_is_refused(orvane, host, base_unit, number):
    got, model = module_and_model(orvane, host, endless_hits, base_unit=base_unit, number=number)
    result, calls = got
    assert result[:2] == ("raised", ValueError), result
    assert result[2] == ("with all 37 numbers chosen every spin hits and restarts the "
                         "progression, and its first stake per number rounds to 0 with "
                         f"base_unit {base_unit!r}: the play would never end")
    assert [c[0] for c in calls] == ["is_light"]  # before any bet: nothing saved, no mail
    assert repr(got) == repr(model)


@pytest.mark.parametrize("overrides, results, balance, outcome", [
    # A miss moves the step on to a stake: hit at 0, miss at 0, miss at 1 a number.
    (dict(number=[list(range(1, 37)), [0, 1]]), [5, 0, 0], 964.0, "Table Limit"),
    # A first stake of one cent: each hit costs a cent.
    (dict(base_unit=0.005, number=[ALL_POCKETS, [1, 1]]), [7, 7], 999.98, "Table Limit"),
    # The first pass's stop tests end these before the first bet.
    (dict(goal=0, number=[ALL_POCKETS, [0, 1]]), [7], 1000, "Won"),
    (dict(max_loss=-0.01, number=[ALL_POCKETS, [0, 1]]), [7], 1000, "Lost"),
], ids=["36 numbers, first entry 0", "every pocket, a cent", "every pocket, goal 0",
        "every pocket, loss limit below 0"])
def test_plays_with_a_first_stake_of_0_that_end_still_play(orvane, host, overrides, results,
                                                           balance, outcome):
    got, model = module_and_model(orvane, host, lambda h: deal(h, results), **overrides)
    assert got[0] == ("returned", None)
    (record_,) = [c[1][0] for c in got[1] if c[0] == "save_data"]
    assert record_[6:8] == [balance, outcome]
    assert type(record_[6]) is type(balance)
    assert repr(got) == repr(model)


@pytest.mark.parametrize("base_unit", [None, "1", [1]])
def test_base_unit_that_is_no_number_fails_at_the_first_pass(orvane, host, base_unit):
    deal(host, [0])
    with pytest.raises(TypeError):
        play(orvane, base_unit=base_unit)
    assert [c[0] for c in host.calls] == ["is_light"]
    assert not ended_in_results()


def test_a_zero_stake_step_still_counts_as_a_bet(orvane, host):
    # 0.001 rounds to no stake at all on the first step; the miss still moves the step on.
    deal(host, [0, 0])
    play(orvane, base_unit=0.001, number=[[5], [1, 1000]])
    assert args_of("optimize_bet_placement") == [("c", "t", "EUR", 1, 1.0, "v9")]
    assert [c[0] for c in host.calls].count("can_I_bet") == 4
    assert record()[6] == 999.0

