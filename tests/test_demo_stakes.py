"""Sessions the table cannot take are refused before the first bet: a stake of the progression
as played (its 300-entry extension included, up to the loss stop) that the chips cannot make, a
progression whose stakes never rise above 0, a session far longer than a sitting; the odds panel
shows no chance for them either. And a table break has a sane maximum."""

import json
import re
import sys

import pytest

from support.demo import DEMO_DIR, FORM, patched_demo, run_demo, serving

if DEMO_DIR not in sys.path:
    sys.path.append(DEMO_DIR)
import stake_check  # noqa: E402
import virtual_table  # noqa: E402

TABLE = virtual_table.find_table("Virtual Table 1")
ALL_36 = ",".join(str(n) for n in range(1, 37))


@pytest.mark.parametrize("args, said", [
    # 1, 0.001, 1.001, 1.002, 2.003, 3.005, 5.008: a stake of 5.01 at the 7th step.
    (["--progression", "1,0.001"], r"step 7 of the progression, 1 times 5\.008 = 5\.01 EUR, cannot be made"),
    # 0.001, 0.001, 0.002, 0.003, 0.005: the first stake above 0 is 0.01.
    (["--progression", "0.001"], r"step 5 of the progression, 1 times 0\.005 = 0\.01 EUR, cannot be made"),
    (["--progression", "1e-300"], r"the stake per number never rises above 0"),
    (["--base-unit", "0.1", "--numbers", ALL_36, "--progression", "1"],
     r"would take 4,103 spins on average \(more than 2,000, about 32 hours of table time\).*--max-expected-spins"),
    (["--table-break", "1e300"], r"argument --table-break: '1e300' is longer than a table break lasts \(at most 3600 seconds\)"),
])
def test_a_session_the_table_cannot_take_is_refused_before_anything_is_touched(tmp_path, args, said):
    proc = run_demo(tmp_path, "--no-estimates", *args)
    assert proc.returncode == 2, proc.stdout + proc.stderr
    assert "Traceback" not in proc.stderr
    assert re.search(said, proc.stderr), proc.stderr
    assert not (tmp_path / "appdata").exists() and not (tmp_path / "page").exists()


def test_a_longer_limit_lets_a_long_session_past_the_check(tmp_path):
    # Refused by the check only: under a raised limit the same session goes on to the play
    # (stopped here where the play would begin: its 4,000 spins are not the point).
    stop = "import core\ndef stop(*args):\n    raise SystemExit(7)\ncore.installed_page = stop"
    proc = run_demo(tmp_path, "--no-estimates", "--base-unit", "0.1", "--numbers", ALL_36,
                    "--progression", "1", "--max-expected-spins", "5000", code=patched_demo(stop))
    assert proc.returncode == 7, proc.stdout + proc.stderr
    assert "error" not in proc.stderr


@pytest.mark.parametrize("progression, max_loss, refused", [
    # Stakes 1, 1, 1.05 on one number: the third is reached only when a run of misses may lose
    # 3.05, that is when the goal and the loss limit less a cent cover it (the balance before a
    # bet is below the goal): 1 + 2.04 - 0.01 = 3.03 does not, 1 + 2.06 - 0.01 = 3.05 does.
    ([1, 1, 1.05], 2.04, False),
    ([1, 1, 1.05], 2.06, True),
    # A stake past the table's limit of 200 per number is never placed: the limit ends the run.
    ([1, 250, 0.05], 10_000, False),
    ([1, 199.95], 10_000, True),
])
def test_only_stakes_that_can_be_reached_are_held_against_the_chips(progression, max_loss, refused):
    problem = stake_check.stakes_problem(TABLE, "EUR", 1, 1, max_loss, 1, progression)
    assert (problem is not None) == refused, problem


def test_the_extension_past_the_typed_entries_is_checked_too():
    # 0.1 and 0.15 are whole in 0.05s, not in the table's 0.10 chips: 0.15 is typed...
    assert "1 times 0.15 = 0.15" in stake_check.stakes_problem(TABLE, "EUR", 1, 100, 400, 1, [0.1, 0.15])
    # ... while 0.1, 0.2 extends by its sums alone: 0.3, 0.5, 0.8, 1.3, ... all whole tens of cents.
    assert stake_check.stakes_problem(TABLE, "EUR", 1, 100, 400, 1, [0.1, 0.2]) is None
    # 0.104 twice gives stakes of 0.10 twice; the extension's first sum, 0.208, a stake of 0.21.
    problem = stake_check.stakes_problem(TABLE, "EUR", 1, 100, 400, 1, [0.104, 0.104])
    assert problem is not None and "step 3 of the progression, 1 times 0.208 = 0.21" in problem


def never_hit(patch=""):
    """A demo whose wheel never lands on a chosen number (they are 1 to 13: it shows 0), so a
    play stakes every step in turn down to its loss stop; `patch` is run first too."""
    return patched_demo("import random, Rotanda\n"
                        "class Zero(random.Random):\n"
                        "    def randrange(self, *args):\n"
                        "        return 0\n"
                        "opened = Rotanda.open_table\n"
                        "def open_table(*args, **kwargs):\n"
                        "    table = opened(*args, **kwargs)\n"
                        "    table.wheel = Zero()\n"
                        "    return table\n"
                        "Rotanda.open_table = open_table\n" + patch)


# Each typed entry gives a stake the chips can make; a later step of the extension does not.
@pytest.mark.parametrize("progression", ["1,0.001", "0.104,0.104", "1,2,3.004"])
def test_what_the_check_refuses_the_table_would_have_refused(tmp_path, progression):
    # Without the check, a run of misses (every stake in turn, down to the loss stop) meets a
    # stake that the table places as nothing: its own checks report it.
    (tmp_path / "a").mkdir()
    skipped = "import stake_check\nstake_check.stakes_problem = lambda *args: None"
    proc = run_demo(tmp_path / "a", "--no-estimates", "--progression", progression,
                    "--loss-limit", "499", code=never_hit(skipped))
    assert "MISMATCH" in proc.stdout, proc.stdout + proc.stderr
    (tmp_path / "b").mkdir()
    proc = run_demo(tmp_path / "b", "--no-estimates", "--progression", progression, "--loss-limit", "499")
    assert proc.returncode == 2 and "cannot be made with the chips" in proc.stderr


@pytest.mark.parametrize("progression", ["", "1,2,3", "0.5,1.5", "2.5,2.5"])
def test_what_the_check_lets_through_the_table_takes_to_the_loss_stop(tmp_path, progression):
    proc = run_demo(tmp_path, "--no-estimates", "--progression", progression, "--loss-limit", "499",
                    code=never_hit())
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert "MISMATCH" not in proc.stdout and "the chips matched the stake" in proc.stdout


@pytest.fixture(scope="module")
def served(tmp_path_factory):
    with serving(tmp_path_factory.mktemp("stakes")) as s:
        yield s


def odds_of(served, **change):
    import urllib.error
    import urllib.parse
    import urllib.request

    query = {"casino": "Demo Casino", "table": "Virtual Table 1", "currency": "EUR", "base_unit": "1",
             "initial_balance": "500", "goal": "100", "max_loss": "400", "numbers": "",
             "progression": "", **change}
    req = urllib.request.Request(served.url + "__host__/odds?" + urllib.parse.urlencode(query),
                                 headers={"X-Rotanda-Token": served.token})
    try:
        with urllib.request.urlopen(req, timeout=60) as r:
            return r.status, json.loads(r.read())
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read())


@pytest.mark.parametrize("change, said", [
    ({"progression": "1,0.001"}, "cannot be made with the chips"),
    ({"base_unit": "0.1", "numbers": ALL_36, "progression": "1"}, "would take 4,103 spins on average"),
])
def test_the_odds_panel_shows_no_chance_for_a_session_that_would_be_refused(served, change, said):
    code, answer = odds_of(served, **change)
    assert code == 400 and said in answer["error"] and "goal" not in answer
    # The same form, submitted, is refused with the same reason and nothing is played.
    form = {**FORM, "initial_balance": "500", "goal": "100", "max_loss": "400",
            "orvane_numbers": change.get("numbers", ""), "orvane_progression": change["progression"]}
    status, refused = served.post(f"/__host__/form?base_unit={change.get('base_unit', '1')}", form)
    assert (status, refused["error"]) == (400, answer["error"])
    assert json.loads(served.get("/__host__/status")[2])["state"] == "waiting"
    assert not (served.folder / "form_data.txt").exists()
    assert "spin    1" not in "\n".join(served.seen)
