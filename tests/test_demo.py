"""demo/demo.py, the main job, run as the README says: the page installed into a fresh copy,
the form saved, a play at the virtual table, the summary with its files, the estimates."""

import email
import email.policy
import importlib.util
import json
import os
import random
import re

import pytest

from support.demo import DEMO_DIR, field, HOST, patched_demo, records, run_demo


@pytest.fixture(scope="module")
def demo_run(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("demo")
    proc = run_demo(tmp, "--seed", "7", "--email", "newcomer@example.org")
    assert proc.returncode == 0, proc.stdout + proc.stderr
    return tmp, proc.stdout


def test_the_page_is_installed_into_a_fresh_copy(demo_run):
    tmp, out = demo_run
    assert field(out, "Page").startswith(f"installed into {tmp / 'page'}")
    html = (tmp / "page" / "index.html").read_text()
    js = (tmp / "page" / "scripts.js").read_text()
    assert '<option value="Orvane">Orvane</option>' in html and 'name="orvane_progression"' in html
    assert "function toggleOrvaneOptions() {" in js and "toggleOrvaneOptions();" in js
    # Our page itself is left as it is.
    with open(os.path.join(HOST, "page", "index.html"), encoding="utf-8") as f:
        assert "orvane_numbers" not in f.read()


def test_the_form_is_saved_and_consumed_by_the_play(demo_run):
    tmp, out = demo_run
    form_file = tmp / "appdata" / "Quillon_Roulette" / "form_data.txt"
    assert field(out, "Form").startswith(f"saved to {form_file}")
    assert form_file.read_text() == ""          # read and emptied by Orvane_Strategy


def test_the_summary_matches_what_the_host_kept(demo_run):
    tmp, out = demo_run
    folder = tmp / "appdata" / "Quillon_Roulette"
    m = re.fullmatch(r"play (\d+) in (.*)", field(out, "Record"))
    play = records.load_play(m.group(2), int(m.group(1)))
    assert m.group(2) == str(folder / "records.sqlite3")
    outcome, final, total_time = play["outcome"], play["final_balance"], play["total_time"]
    assert field(out, "Outcome").startswith(outcome)
    assert field(out, "Final balance") == (f"{final:.2f} EUR (started at 500.00 EUR, goal a "
                                           "profit of 100.00 EUR)")
    net = round(final - 500, 2)
    assert field(out, "Net result") == f"{'+' if net > 0 else ''}{net:.2f} EUR"
    assert re.fullmatch(rf"{re.escape(total_time)} at the table \(the demo's clock ran it in "
                        r"\d+\.\d s\)", field(out, "Duration"))
    assert re.fullmatch(r"\d+:\d\d:\d\d", total_time)
    spins = re.fullmatch(r"(\d+) with a stake: (\d+) hits?, (\d+) miss(?:es)?", field(out, "Spins"))
    assert int(spins.group(1)) == int(spins.group(2)) + int(spins.group(3)) == play["spins"][-1]
    assert field(out, "Wheel seed") == "7 (--seed 7 replays this play)"
    assert field(out, "Progression") == ("1, 1, 2, 3, 5, 8, 13, 21, then 34, 55, 89, 144, ... "
                                         "(the default)")
    assert field(out, "Numbers played") == ", ".join(str(n) for n in range(1, 14))
    assert "MISMATCH" not in out and field(out, "Table checks").startswith("the chips matched")
    # The table's opening break: muted once, spoken to (twice, said once here) before the first bet.
    assert out.count("[sound] would mute the table sound of Virtual Table 1 at Demo Casino") == 1
    assert out.count("[voice] would say:") == 1
    assert out.index("[voice]") < out.index("  spin    1")
    # The progress line while it plays: the spin, its number and the table's balance.
    progress = re.findall(r"^  spin +(\d+) +number +\d+ (?:hit |miss) +balance (\d+\.\d\d) EUR$", out, re.M)
    assert progress and progress[0][0] == "1"

    chart = field(out, "Chart")
    assert chart.startswith(str(folder / "charts")) and chart.endswith(".png")
    with open(chart, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"

    message = field(out, "Message")
    assert message.startswith(str(folder / "outbox" / "new"))
    with open(message, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    assert msg["To"] == "newcomer@example.org" and msg["Subject"].endswith(f": {outcome}")


def test_the_estimates_are_the_modules(demo_run, orvane, monkeypatch):
    tmp, out = demo_run
    chance = float(re.search(r"Chance of reaching the goal with base unit 1: ([\d.]+)%", out).group(1))
    best = re.search(r"Best base unit of the table: ([\d.]+) \(([\d.]+)%\)", out)
    # The same figures from the same seed, here, with the stand-in host's base units.
    spec = importlib.util.spec_from_file_location("standin_Rotanda", os.path.join(HOST, "Rotanda.py"))
    rotanda = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(rotanda)
    monkeypatch.setattr(orvane, "Rotanda", rotanda)
    random.seed(7)
    assert orvane.Orvane_Percentage(1, 500, 100, 400, "demo", True) == chance
    unit, percent = orvane.Orvane_Optimal_Base_Unit("Demo Casino", "Virtual Table 1", "EUR", 500, 100, 400, "t")
    assert (str(unit), percent) == (best.group(1), float(best.group(2)))
    if importlib.util.find_spec("orvane_odds"):
        import orvane_odds
        exact = orvane_odds.goal_probability(1, 500, 100, 400)
        low, high = orvane_odds.estimate_interval(chance)
        assert f"{chance}% (95% interval {low:.1f} to {high:.1f})   exact: {100 * exact:.2f}%" in out


def test_each_play_draws_its_wheel_and_its_printed_seed_replays_it(tmp_path):
    folders = [tmp_path / name for name in ("0", "1", "2", "again")]
    for folder in folders:
        folder.mkdir()
    runs = [run_demo(folder, "--no-estimates", "--goal", "300") for folder in folders[:3]]
    assert all(proc.returncode == 0 for proc in runs), [p.stdout + p.stderr for p in runs]
    seeds = [re.search(r"^Wheel seed: (\d+) \(--seed \1 replays this play\)$", p.stdout, re.M).group(1)
             for p in runs]
    assert len(set(seeds)) > 1            # three draws from a million
    again = run_demo(folders[3], "--no-estimates", "--goal", "300", "--seed", seeds[0])
    for label in ("Spins", "Outcome", "Stopped by", "Final balance"):
        assert field(again.stdout, label) == field(runs[0].stdout, label)


def test_the_same_seed_plays_the_same_session(demo_run, tmp_path):
    first_tmp, first = demo_run
    proc = run_demo(tmp_path, "--seed", "7", "--email", "newcomer@example.org", "--no-estimates")
    assert proc.returncode == 0
    for label in ("Spins", "Outcome", "Final balance"):
        assert field(proc.stdout, label) == field(first, label)
    assert "estimates" not in proc.stdout


def test_other_settings_reach_the_play(tmp_path):
    proc = run_demo(tmp_path, "--table", "Classic Wheel", "--base-unit", "0.5", "--balance", "150",
                    "--goal", "30", "--loss-limit", "100", "--numbers", "3; 7; 12; 26; 35",
                    "--progression", "1,2,3", "--seed", "4", "--no-estimates")
    assert proc.returncode == 0, proc.stdout + proc.stderr
    out = proc.stdout
    assert field(out, "Numbers played") == "3, 7, 12, 26, 35"
    assert field(out, "Final balance").endswith("EUR (started at 150.00 EUR, goal a profit of 30.00 EUR)")
    assert field(out, "Progression") == "1, 2, 3, then 5, 8, 13, 21, 34, 55, 89, 144, 233, ..."
    assert "at Classic Wheel (Demo Casino)" in out and "MISMATCH" not in out
    assert "'3; 7; 12; 26; 35'" in field(out, "Form")


@pytest.mark.parametrize("args, message", [
    (["--base-unit", "0"], "must be an amount above 0"),
    (["--base-unit", "abc"], "is not an amount"),
    (["--balance", "12.345"], "more than 2 decimals"),
    (["--balance", "1e30"], "'1e30' is beyond any table"),
    (["--goal", "1" + "0" * 30], "is beyond any table"),
    (["--loss-limit", "1e-40"], "more than 2 decimals"),
    (["--client-timeout", "soon"], "is not a number of seconds"),
    (["--client-timeout", "0"], "must be above 0 seconds"),
    (["--max-connections", "0"], "is not a whole number of 1 or more"),
    (["--max-connections", "5"], "is too few: the page loads its files over 6 connections at once"),
    (["--goal", "-5"], "must be an amount above 0"),
    (["--loss-limit", "600"], "above the balance 500"),
    (["--numbers", "5,37"], "'37' is not a number from 0 to 36"),
    (["--numbers", "7 17 27"], "'7 17 27' is not a number from 0 to 36: separate the numbers with "
                               "commas, like 7,17,27"),
    (["--numbers", "5,5"], "5 is there twice"),
    (["--numbers", " , "], "at least one number"),
    (["--progression", "1,x"], "'x' is not a multiplier"),
    (["--progression", "1,-2"], "must be a multiplier of 0 or more"),
    (["--progression", "0,0"], "at least one multiplier must be above 0"),
    (["--base-unit", "0.15"], "cannot make"),
    (["--base-unit", "1", "--progression", "1.25"], "cannot make"),
    (["--table", "Nowhere"], "invalid choice: 'Nowhere'"),
    (["--currency", "JPY"], "plays EUR, USD, GBP, not 'JPY'"),
    (["--email", "nobody"], "is not an e-mail address"),
    (["--seed", "1.5"], "is not a whole number"),
    (["--port", "70000"], "is not a port"),
])
def test_bad_options_are_refused_before_anything_is_touched(tmp_path, args, message):
    proc = run_demo(tmp_path, *args)
    assert proc.returncode == 2
    assert message in proc.stderr and "error:" in proc.stderr
    assert not (tmp_path / "appdata").exists() and not (tmp_path / "page").exists()


def test_a_page_folder_of_someone_elses_is_not_replaced(tmp_path):
    (tmp_path / "page").mkdir()
    (tmp_path / "page" / "notes.txt").write_text("mine")
    proc = run_demo(tmp_path, "--no-estimates")
    assert proc.returncode != 0 and "holds files the demo did not put there" in proc.stderr
    assert (tmp_path / "page" / "notes.txt").read_text() == "mine"


def test_the_chart_of_a_play_marks_its_goal_and_loss_floor(tmp_path):
    code = ("import json, sys\n"
            f"sys.path[:0] = [{DEMO_DIR!r}, {HOST!r}]\n"
            "import demo, Live_Graph\n"
            "status = demo.main(sys.argv[1:])\n"
            "chart = Live_Graph.charts[-1]\n"
            "print('DASHED', json.dumps(sorted((l.get_label(), float(l.get_ydata()[0])) "
            "for l in chart.axes.get_lines() if l.get_linestyle() == '--')))\n"
            "sys.exit(status)\n")
    proc = run_demo(tmp_path, "--balance", "150", "--goal", "30.5", "--loss-limit", "100",
                    "--no-estimates", code=code)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    dashed = json.loads(re.search(r"^DASHED (.*)$", proc.stdout, re.M).group(1))
    assert dashed == [["goal 180.5", 180.5], ["loss floor 50", 50.0], ["start 150", 150.0]]


def test_without_live_play_the_demo_still_gives_the_estimates(tmp_path):
    code = patched_demo("import Orvane\n"
                        "def missing(*args):\n"
                        "    raise NotImplementedError('Orvane_Strategy is not built yet')\n"
                        "Orvane.Orvane_Strategy = missing")
    proc = run_demo(tmp_path, code=code)
    assert proc.returncode == 0, proc.stderr
    assert "Live play: skipped, live play is not built yet (Orvane_Strategy is not built yet)." in proc.stdout
    assert "Chance of reaching the goal with base unit 1:" in proc.stdout


def test_a_table_that_pays_wrong_is_reported_not_hidden(tmp_path):
    # A table that pays 34 to 1: its balance parts from Orvane's at the first hit.
    proc = run_demo(tmp_path, "--no-estimates", "--seed", "2026",
                    code=patched_demo("import virtual_table\nvirtual_table.PAYS = 34"))
    assert proc.returncode == 1
    out = proc.stdout
    found = re.search(r"^Table checks:\s+(\d+) MISMATCH(ES)? between the player and the table:$", out, re.M)
    assert found and (found.group(2) is not None) == (int(found.group(1)) != 1), out
    assert re.search(r"\[balance\] the player's balance (before the stake|at the end) is", out)


def test_mail_settings_that_cannot_work_are_refused_before_the_play(tmp_path):
    proc = run_demo(tmp_path, env={"ROTANDA_SMTP_HOST": "127.0.0.1", "ROTANDA_SMTP_SECURITY": "tls9"})
    assert proc.returncode == 2 and "mail settings: ROTANDA_SMTP_SECURITY must be" in proc.stderr
    assert "Playing at" not in proc.stdout


def test_a_play_that_fails_says_so_and_keeps_what_was_saved(tmp_path):
    # The host fails at the report, after the record (a mail server that cannot be reached is
    # found before the first bet, and one that refuses the report has it kept in the outbox).
    broken = ("import Rotanda\n"
              "def send_email(*args, **kwargs):\n"
              "    raise ConnectionRefusedError(111, 'Connection refused')\n"
              "Rotanda.send_email = send_email")
    proc = run_demo(tmp_path, "--no-estimates", code=patched_demo(broken))
    assert proc.returncode == 1
    assert "Live play:      live play FAILED: ConnectionRefusedError" in proc.stdout
    assert "Traceback" in proc.stderr
    # The record came before the report: it is kept, and the summary still shows it.
    m = re.fullmatch(r"play (\d+) in (.*)", field(proc.stdout, "Record"))
    assert records.load_play(m.group(2), int(m.group(1)))["outcome"] in field(proc.stdout, "Outcome")
