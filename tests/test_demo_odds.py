"""The odds of the session a form sets up: GET /__host__/odds of demo.py --serve answers the
fields of session_odds for exactly that session (the form's comma texts read as Orvane reads
them, the table's straight-up limit), and a 400 with the reason for what cannot be worked out,
never a 500; the result page marks the played session on its distribution; the terminal demo
adds the same figures to its summary. The capped worker that computes them, by itself."""

import html
import json
import os
import random
import re
import sys
import urllib.error
import urllib.parse
import urllib.request

import pytest

from support.demo import as_shown, DEMO_DIR, field, FORM, records, result_fields, run_demo, serving

import orvane_odds  # noqa: E402

session_odds = orvane_odds.session_odds

if DEMO_DIR not in sys.path:
    sys.path.append(DEMO_DIR)
import figures  # noqa: E402
import odds_settings  # noqa: E402
import odds_worker  # noqa: E402

GOOD = {"casino": "Demo Casino", "table": "Virtual Table 1", "currency": "EUR", "base_unit": "1",
        "initial_balance": "500", "goal": "100", "max_loss": "400", "numbers": "", "progression": ""}
# 35 numbers at 0.10 times 3, 4, 1, 4 between 0 and 100,000: a million restart balances of a
# walk that nearly always climbs, about 1.4 s here, far past the page's 0.5 s (the flat 13 at
# 20,000 that stood here takes 0.52-0.58 s, at the edge).
SLOW_QUERY = {"base_unit": "0.1", "initial_balance": "50000", "goal": "50000", "max_loss": "50000",
              "numbers": ",".join(str(n) for n in range(1, 36)), "progression": "3,4,1,4"}
FIELDS = ("goal", "loss_stop", "limit_stop", "outcomes", "expected_final_balance", "expected_result",
          "expected_spins", "spins_sd", "expected_staked")


@pytest.fixture(scope="module")
def served(tmp_path_factory):
    with serving(tmp_path_factory.mktemp("odds"), "--odds-time-limit", "0.5") as s:
        yield s


def ask(served, query, token=None):
    """The odds answer (status, JSON) as the page asks for it, with its token."""
    token = token if token is not None else served.token
    req = urllib.request.Request(served.url + "__host__/odds?" + urllib.parse.urlencode(query),
                                 headers={"X-Rotanda-Token": token} if token else {})
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            code, body = r.status, r.read()
    except urllib.error.HTTPError as error:
        code, body = error.code, error.read()
    return code, json.loads(body)


def same_odds(answer, odds):
    for name in FIELDS:
        assert answer[name] == getattr(odds, name), name
    assert [tuple(p) for p in answer["distribution"]] == list(odds.distribution)
    assert answer["quantiles"] == {f"{q:g}": v for q, v in odds.quantiles.items()}


@pytest.mark.parametrize("change, kwargs, read", [
    ({}, dict(numbers=13, progression=None, straight_up_limit=200), list(range(1, 14))),
    # The comma texts as Orvane reads them: repeats and pieces out of 0 to 36 dropped,
    # ";" as ",", a list literal as well as plain text.
    ({"numbers": "8, 11; 17,29,29, 40", "progression": "1,2,4", "initial_balance": "100",
      "goal": "30", "max_loss": "60"},
     dict(numbers=[8, 11, 17, 29], progression=[1, 2, 4], straight_up_limit=200), [8, 11, 17, 29]),
    ({"numbers": "[0, 36]", "progression": "[1, 1, 1]", "base_unit": "0.5"},
     dict(numbers=[0, 36], progression=[1, 1, 1], straight_up_limit=200), [0, 36]),
    # No number Orvane can use: it plays 1 to 13.
    ({"numbers": "x, 99"}, dict(numbers=13, straight_up_limit=200), list(range(1, 14))),
    # A table whose straight-up limit stops the progression, in its currency.
    ({"table": "Classic Wheel", "base_unit": "10", "initial_balance": "5000", "goal": "500",
      "max_loss": "4000"}, dict(numbers=13, straight_up_limit=100), list(range(1, 14))),
    ({"currency": "USD", "base_unit": "0.2"}, dict(numbers=13, straight_up_limit=250),
     list(range(1, 14))),
    # A goal only a thousand straight hits reach: 9.1e-20, its loss stop the float below 1.
    ({"numbers": ",".join(map(str, range(1, 36))), "base_unit": "1", "initial_balance": "1000",
      "goal": "1000", "max_loss": "1000"},
     dict(numbers=list(range(1, 36)), straight_up_limit=200), list(range(1, 36))),
])
def test_a_setting_is_answered_with_its_session_odds(served, change, kwargs, read):
    query = {**GOOD, **change}
    code, answer = ask(served, query)
    assert code == 200, answer
    amounts = [float(query[k]) for k in ("base_unit", "initial_balance", "goal", "max_loss")]
    same_odds(answer, session_odds(*amounts, **kwargs))
    assert answer["settings"]["numbers"] == read
    assert answer["settings"]["straight_up_limit"] == kwargs["straight_up_limit"]
    if change.get("table") == "Classic Wheel":
        assert answer["limit_stop"] > 0.05      # the limit is in the answer, and it binds


def test_an_unknown_table_is_answered_for_the_table_it_would_be_played_at(served):
    code, answer = ask(served, {**GOOD, "table": "Table 9"})
    assert code == 200
    assert answer["settings"]["note"] == ("no virtual table 'Table 9' at 'Demo Casino': played at "
                                          "'Virtual Table 1' (Demo Casino)")
    same_odds(answer, session_odds(1, 500, 100, 400, straight_up_limit=200))


@pytest.mark.parametrize("change, message", [
    ({"goal": None}, "missing field: goal"),
    ({"goal": None, "numbers": None}, "missing fields: goal, numbers"),
    ({"goal": "abc"}, "Goal: 'abc' is not an amount"),
    ({"initial_balance": ""}, "Balance: give an amount"),
    ({"base_unit": "x1"}, "Base unit: 'x1' is not an amount"),
    ({"max_loss": "-5"}, "Loss limit: '-5' must be an amount above 0"),
    ({"goal": "nan"}, "Goal: 'nan' must be an amount above 0"),
    ({"goal": "inf"}, "Goal: 'inf' must be an amount above 0"),
    ({"goal": "12.345"}, "Goal: '12.345' has more than 2 decimals"),
    ({"initial_balance": "1" + "0" * 30}, "is beyond any table"),
    ({"initial_balance": "1e999999999"}, "is beyond any table"),
    ({"max_loss": "600"}, "Loss limit: 600 is above the balance 500"),
    ({"base_unit": "0.05"}, "the chips of 'Virtual Table 1' cannot make"),
    ({"currency": "JPY"}, "'Virtual Table 1' has no chips in 'JPY'"),
    ({"progression": "1,x,2"}, "Progression: 'x' is not a number. Type the multipliers with commas "
                               "between them, like 1, 2, 4"),
    # A first stake the loss limit cannot take: nothing would be played.
    ({"max_loss": "5"}, "The first stake, 13.00 EUR (1.00 on each of 13 numbers), is over your "
                        "loss limit of 5 EUR: nothing would be played."),
    ({"numbers": "5", "progression": "201"}, "The first stake per number, 201.00 EUR, is over the "
                                             "table's limit of 200 EUR per number"),
    ({"progression": "1,inf"}, "Progression: every multiplier must be a finite number"),
    ({"progression": "0,0"}, "the stake per number never rises above 0"),
    ({"numbers": "1," * 1001}, "numbers: more than 2000 characters"),
    # Past the exact method's state limit.
    ({"base_unit": "0.1", "initial_balance": "1000000", "goal": "100000", "max_loss": "100000"},
     "These settings are too large for the exact odds. A larger base unit"),
    # Within the state limits but too slow to work out for one request.
    (SLOW_QUERY, "These settings take longer than 0.5 s to work out here. A larger base unit"),
])
def test_what_cannot_be_worked_out_is_a_400_with_its_reason(served, change, message):
    query = {k: v for k, v in {**GOOD, **change}.items() if v is not None}
    code, answer = ask(served, query)
    assert code == 400, answer
    assert message in answer["error"]
    assert set(answer) == {"error"}


@pytest.mark.parametrize("given", ["", "not-the-token"])
def test_the_odds_are_only_for_our_own_page(served, given):
    code, answer = ask(served, GOOD, token=given or False)
    assert code == 403 and "token" in answer["error"] and set(answer) == {"error"}


def test_the_server_answers_again_after_a_setting_it_gave_up(served):
    assert ask(served, {**GOOD, **SLOW_QUERY})[0] == 400
    code, answer = ask(served, {**GOOD, "goal": "101"})   # asked for the first time: worked out
    assert code == 200
    same_odds(answer, session_odds(1, 500, 101, 400, straight_up_limit=200))


def test_the_panel_and_its_assets_are_in_the_served_page(served):
    page = served.get("/")[2].decode()
    assert '<link rel="stylesheet" href="/__host__/odds.css">' in page.split("</head>")[0]
    for name in ("odds_chart.js", "odds_panel.js"):
        assert f'<script src="/__host__/{name}"></script>' in page
        status, kind, body = served.get(f"/__host__/{name}")
        assert status == 200 and kind.startswith("text/javascript") and body.startswith(b"// Added by")
    assert b"odds-panel" in served.get("/__host__/odds_panel.js")[2]
    tables = json.loads(served.get("/__host__/tables")[2])
    assert tables["default"] == {"casino": "Demo Casino", "table": "Virtual Table 1", "base_unit": 1}
    wheel = next(t for t in tables["tables"] if t["name"] == "Classic Wheel")
    assert wheel["base_units"] == {"EUR": [0.5, 1, 5, 10]} and wheel["straight_up_limits"] == {"EUR": 100}


def result_odds(page):
    data = re.search(r"<script type='application/json' id='result-odds'>(.*?)</script>", page, re.S)
    return json.loads(data.group(1))


def test_the_result_page_marks_the_session_on_its_distribution(tmp_path):
    with serving(tmp_path) as s:
        status, body = s.post("/__host__/form?base_unit=0.5", FORM)
        assert status == 202
        s.wait_for(r"Result page:")
        page = s.get("/__host__/result")[2].decode()
    record = s.seen_line(r"Record:\s+play (\d+) in (.*)")
    play = records.load_play(record.group(2), int(record.group(1)))
    assert play["base_unit"] == 0.5
    final = play["final_balance"]
    odds = session_odds(0.5, 300, 50, 250, numbers=[5, 17, 23], progression=[1, 2, 3],
                        straight_up_limit=200)
    chart = result_odds(page)
    assert [tuple(p) for p in chart["distribution"]] == list(odds.distribution)
    assert chart["mark"] == final and (chart["start"], chart["goal"], chart["floor"]) == (300, 350, 50)
    assert any(abs(b - final) < 0.005 for b, _ in odds.distribution)   # a balance it can end at
    exact = {"better": sum(p for b, p in odds.distribution if b > final + 0.005),
             "same": sum(p for b, p in odds.distribution if abs(b - final) < 0.005),
             "worse": sum(p for b, p in odds.distribution if b < final - 0.005)}
    shown = {k: float(re.search(rf"id='odds-{k}'>([\d.]+)%<", page).group(1)) for k in exact}
    assert round(sum(shown.values()), 2) == 100.00
    assert all(abs(shown[k] - 100 * exact[k]) <= 0.01 + 1e-9 for k in exact), (shown, exact)
    assert (f"id='shares'>{shown['better']:.2f}% of sessions with these settings end better, "
            f"{shown['same']:.2f}% the same, {shown['worse']:.2f}% worse.<") in page
    net = round(final - 300, 2)
    assert re.search(rf"id='landing'>You (lost|won) {abs(net):.2f} EUR; ([\d.]+% of sessions with "
                     r"these settings end|no session with these settings ends) (worse|better)\.<",
                     page) or net == 0
    assert f"id='odds-goal'>{100 * odds.goal:.2f}%<" in page
    # The base unit, the progression as played and the net result, in the currency.
    assert "<th scope='row'>Base unit</th><td>0.5 EUR:" in page
    assert "<th scope='row'>Progression</th><td>1, 2, 3, then 5, 8, 13, 21," in page
    assert f"<th scope='row'>Net result</th><td>{'+' if net > 0 else ''}{net:.2f} EUR<" in page
    # A page, not the server's files: the summary is a table, no path of this machine.
    assert "<table class='summary-table' id='summary'>" in page and "<pre" not in page
    assert str(tmp_path) not in html.unescape(page)
    assert json.loads(result_fields(page)["saved_form"]) == as_shown(FORM)


@pytest.mark.parametrize("distribution, balance, at_least, at_most", [
    ([(10.0, 0.25), (20.0, 0.5), (30.5, 0.25)], 20.0, 0.75, 0.75),
    ([(10.0, 0.25), (20.0, 0.5), (30.5, 0.25)], 30.5, 0.25, 1.0),
    ([(10.0, 0.25), (20.0, 0.5), (30.5, 0.25)], 5.0, 1.0, 0.0),
    # 0.1 + 0.2 is 0.30000000000000004: the same cent as 0.3.
    ([(0.3, 0.5), (0.7, 0.5)], 0.1 + 0.2, 1.0, 0.5),
])
def test_where_a_final_balance_falls(distribution, balance, at_least, at_most):
    assert odds_settings.at_least(distribution, balance) == at_least
    assert odds_settings.at_most(distribution, balance) == at_most


@pytest.mark.parametrize("chance, text", [
    (0.0, "0.00%"), (1e-12, "under 0.01%"), (0.00004999, "under 0.01%"), (0.00005, "0.01%"),
    (0.123456, "12.35%"), (0.9999, "99.99%"), (0.99995, "over 99.99%"),
    (1 - 1e-12, "over 99.99%"), (1.0, "100.00%"),
])
def test_a_chance_that_is_not_0_or_1_never_shows_as_one(chance, text):
    assert figures.percent(chance) == text


@pytest.mark.parametrize("lower, upper, text", [
    (0.49012, 0.49034, "49.01% to 49.03%"),
    (0.99989, 0.99996, "99.99% to over 99.99%"),
    (0.99996, 0.99999, "over 99.99%"),          # not "over 99.99% to over 99.99%"
])
def test_a_range_of_chances_says_each_figure_once(lower, upper, text):
    assert figures.percent_range(lower, upper) == text


class TestWorker:
    def test_it_gives_the_odds_and_refuses_what_session_odds_refuses(self):
        worker = odds_worker.OddsWorker(seconds=30)
        try:
            answer = worker.compute({"base_unit": 1, "initial_balance": 100, "goal": 30, "max_loss": 60,
                                     "numbers": [1, 2, 3, 4, 5], "progression": [1, 2, 4]})
            odds = session_odds(1, 100, 30, 60, numbers=[1, 2, 3, 4, 5], progression=[1, 2, 4])
            assert answer == odds_worker.plain(odds)
            with pytest.raises(odds_worker.OddsUnavailable, match="base_unit must be above 0") as refused:
                worker.compute({"base_unit": -1, "initial_balance": 100, "goal": 30, "max_loss": 60})
            assert refused.value.code == 400
        finally:
            worker.close()

    def test_a_call_past_its_time_ends_the_child_and_the_next_gets_a_new_one(self):
        worker = odds_worker.OddsWorker(seconds=0.3)
        slow = {"base_unit": 0.1, "initial_balance": 20000, "goal": 20000, "max_loss": 20000,
                "progression": [1] * 300}
        try:
            worker.start()
            first = worker.proc
            with pytest.raises(odds_worker.OddsUnavailable, match="more than 0.3 s"):
                worker.compute(slow)
            assert first.poll() is not None and worker.proc is None     # ended, not left running
            answer = worker.compute({"base_unit": 1, "initial_balance": 500, "goal": 100,
                                     "max_loss": 400}, seconds=30)
            assert answer["goal"] == session_odds(1, 500, 100, 400).goal
            assert worker.proc is not first
        finally:
            worker.close()


def test_the_terminal_summary_adds_the_exact_odds_of_the_session(tmp_path):
    proc = run_demo(tmp_path, "--seed", "7", "--no-estimates", "--numbers", "8,11,17,29",
                    "--progression", "1,2,4", "--balance", "100", "--goal", "30", "--loss-limit", "60")
    assert proc.returncode == 0, proc.stdout + proc.stderr
    out = proc.stdout
    odds = session_odds(1, 100, 30, 60, numbers=[8, 11, 17, 29], progression=[1, 2, 4],
                        straight_up_limit=200)
    final = float(field(out, "Final balance").split()[0])
    assert field(out, "Exact odds") == ("of your session (4 numbers, progression 1, 2, 4, then 6, "
                                        "10, 16, 26, 42, 68, 110, 178, 288, ..., the table's "
                                        "limit of 200 EUR per number)")
    assert (f"  Chance of reaching the goal: {100 * odds.goal:.2f}%; of stopping at the loss limit "
            f"{100 * odds.loss_stop:.2f}%; at the table's limit {100 * odds.limit_stop:.2f}%") in out
    assert f"  Expected result: {odds.expected_result:+.2f} EUR per session" in out
    exact = {"better": sum(p for b, p in odds.distribution if b > final + 0.005),
             "same": sum(p for b, p in odds.distribution if abs(b - final) < 0.005),
             "worse": sum(p for b, p in odds.distribution if b < final - 0.005)}
    line = re.search(r"^  ([\d.]+)% of sessions with these settings end better, ([\d.]+)% the "
                     r"same, ([\d.]+)% worse\.$", out, re.M)
    shown = dict(zip(("better", "same", "worse"), (float(g) for g in line.groups())))
    assert round(sum(shown.values()), 2) == 100.00
    assert all(abs(shown[k] - 100 * exact[k]) <= 0.01 + 1e-9 for k in exact), (shown, exact)
    net = round(final - 100, 2)
    if net < 0:
        fact = (f"You lost {-net:.2f} EUR; " + (f"{line.group(3)}% of sessions with these settings "
                "end worse." if exact["worse"] else "no session with these settings ends worse."))
    elif net > 0:
        fact = (f"You won {net:.2f} EUR; " + (f"{line.group(1)}% of sessions with these settings "
                "end better." if exact["better"] else "no session with these settings ends better."))
    else:
        fact = f"You ended where you started; {line.group(2)}% of sessions with these settings end the same."
    assert f"  {fact}" in out
    assert os.path.isdir(tmp_path / "appdata")


def test_odd_texts_in_any_field_are_answered_200_or_400_never_500(served):
    rng = random.Random(14)
    alphabet = "0123456789.,;-+e[]()x n'\"\\\x00é"
    for _ in range(150):
        query = dict(GOOD)
        for name in rng.sample(sorted(GOOD), rng.randint(1, 3)):
            query[name] = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 24)))
        code, answer = ask(served, query)
        assert code in (200, 400), (query, answer)
        assert ("error" in answer) == (code == 400), (query, answer)


@pytest.mark.parametrize("unit, message", [("abc", "base unit: 'abc' is not an amount"),
                                           ("-1", "base unit: '-1' must be an amount above 0"),
                                           ("0.123", "base unit: '0.123' has more than 2 decimals")])
def test_a_form_with_a_bad_base_unit_is_refused_and_nothing_is_saved(served, unit, message):
    status, body = served.post(f"/__host__/form?base_unit={unit}", FORM)
    assert status == 400 and message in body["error"]
    assert json.loads(served.get("/__host__/status")[2])["state"] == "waiting"
    assert not (served.folder / "form_data.txt").exists()


@pytest.mark.parametrize("change", [
    {"orvane_progression": "1, 2 x"},
    {"max_loss": "2"},
    {"goal": "ten"},
    {"orvane_numbers": "5", "orvane_progression": "201"},
])
def test_the_same_bad_text_gets_the_same_reason_from_the_panel_and_from_start(tmp_path, change):
    form = {**FORM, **change}
    query = {"casino": form["casino"], "table": form["table"], "currency": form["currency"],
             "base_unit": "1", "initial_balance": form["initial_balance"], "goal": form["goal"],
             "max_loss": form["max_loss"], "numbers": form["orvane_numbers"],
             "progression": form["orvane_progression"]}
    with serving(tmp_path) as s:
        code, answer = ask(s, query)
        assert code == 400
        # Start is refused at once with the panel's own words, and nothing is saved.
        posted, refusal = s.post("/__host__/form", form)
        assert posted == 400 and refusal["error"] == answer["error"], refusal
        assert not (s.folder / "form_data.txt").exists()
    assert "could not convert" not in answer["error"]
    assert "cannot be worked out" not in answer["error"]
