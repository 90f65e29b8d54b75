"""GET /__host__/advice of demo.py --serve: the best settings at the table and amounts asked,
worked out by orvane_odds.advise in the server's time-capped worker, each suggestion's plain
words beside it; bad fields are a 400 with the reason; only for our own page's token."""

import json
import urllib.error
import urllib.parse
import urllib.request

import orvane_odds
import pytest
from orvane_odds.advice import plain_words

from support.demo import field, run_demo, serving

GOOD = {"casino": "Demo Casino", "table": "Classic Wheel", "currency": "EUR",
        "initial_balance": "100", "goal": "30", "max_loss": "60"}
WHEEL = ((0.5, 1, 5, 10), 100)      # Classic Wheel's base units and straight-up limit in EUR


@pytest.fixture(scope="module")
def served(tmp_path_factory):
    with serving(tmp_path_factory.mktemp("advice"), "--advice-time-limit", "20") as s:
        yield s


def ask(served, query, token=None):
    token = token if token is not None else served.token
    req = urllib.request.Request(served.url + "__host__/advice?" + urllib.parse.urlencode(query),
                                 headers={"X-Rotanda-Token": token} if token else {})
    try:
        with urllib.request.urlopen(req, timeout=60) as r:
            code, body = r.status, r.read()
    except urllib.error.HTTPError as error:
        code, body = error.code, error.read()
    return code, json.loads(body)


@pytest.mark.parametrize("change, amounts, table", [
    ({}, (100, 30, 60), WHEEL),
    ({"table": "Virtual Table 1", "currency": "USD", "initial_balance": "60.1", "goal": "10.1",
      "max_loss": "50.1"}, (60.1, 10.1, 50.1), ((0.2, 1, 5, 25), 250)),
])
def test_the_advice_is_advise_at_that_table_in_plain_words(served, change, amounts, table):
    code, answer = ask(served, {**GOOD, **change})
    assert code == 200, answer
    units, limit = table
    advice = orvane_odds.advise(*amounts, units, straight_up_limit=limit, top=3)
    assert len(answer["suggestions"]) == 3
    currency = change.get("currency", "EUR")
    for shown, s in zip(answer["suggestions"], advice.suggestions):
        assert {k: v for k, v in shown.items() if k != "words"} == \
            json.loads(json.dumps(s.to_dict()))
        assert shown["words"] == plain_words(s, currency)
    assert answer["frontier"] == json.loads(json.dumps(advice.to_dict()["frontier"]))
    assert answer["settings"]["currency"] == currency
    assert answer["settings"]["straight_up_limit"] == limit


def test_an_unknown_table_is_advised_on_for_the_table_it_would_be_played_at(served):
    code, answer = ask(served, {**GOOD, "table": "Table 9", "casino": "Demo Casino",
                                "currency": "EUR"})
    assert code == 200
    assert answer["settings"]["table"] == "Virtual Table 1"
    assert "no virtual table 'Table 9'" in answer["settings"]["note"]


@pytest.mark.parametrize("change, message", [
    ({"goal": None}, "missing field: goal"),
    ({"goal": None, "max_loss": None}, "missing fields: goal, max_loss"),
    ({"goal": "abc"}, "Goal: 'abc' is not an amount"),
    ({"initial_balance": ""}, "Balance: give an amount"),
    ({"max_loss": "-5"}, "Loss limit: '-5' must be an amount above 0"),
    ({"goal": "12.345"}, "Goal: '12.345' has more than 2 decimals"),
    ({"max_loss": "600"}, "Loss limit: 600 is above the balance 100"),
    ({"currency": "JPY"}, "'Classic Wheel' has no chips in 'JPY'"),
    ({"casino": "x" * 2001}, "casino: more than 2000 characters"),
    # Amounts past the exact method's limits at every base unit of the table.
    ({"initial_balance": "900000000", "goal": "900000000", "max_loss": "900000000"},
     "too large a setting for the exact odds"),
])
def test_bad_fields_are_a_400_with_the_reason(served, change, message):
    query = {k: v for k, v in {**GOOD, **change}.items() if v is not None}
    code, answer = ask(served, query)
    assert code == 400, answer
    assert message in answer["error"]
    assert set(answer) == {"error"}


@pytest.mark.parametrize("given", ["", "not-the-token"])
def test_the_advice_is_only_for_our_own_page(served, given):
    code, answer = ask(served, GOOD, token=given or False)
    assert code == 403 and "token" in answer["error"] and set(answer) == {"error"}


def test_advice_past_its_time_limit_is_given_up_and_the_server_answers_again(tmp_path):
    with serving(tmp_path, "--advice-time-limit", "0.2") as s:
        code, answer = ask(s, {**GOOD, "table": "Virtual Table 1", "initial_balance": "500",
                               "goal": "100", "max_loss": "400"})
        assert code == 400 and "more than 0.2 s" in answer["error"]
        # The odds of the form are worked out by a worker of their own meanwhile.
        req = urllib.request.Request(
            s.url + "__host__/odds?" + urllib.parse.urlencode(
                {**GOOD, "base_unit": "1", "numbers": "", "progression": ""}),
            headers={"X-Rotanda-Token": s.token})
        with urllib.request.urlopen(req, timeout=30) as r:
            assert r.status == 200


def test_the_terminal_summary_names_the_ceiling_and_the_best_setting(tmp_path):
    proc = run_demo(tmp_path, "--table", "Classic Wheel", "--balance", "100", "--goal", "30",
                    "--loss-limit", "60", "--seed", "5")
    assert proc.returncode == 0, proc.stdout + proc.stderr
    advice = orvane_odds.advise(100, 30, 60, WHEEL[0], straight_up_limit=WHEEL[1], top=3)
    c = advice.ceiling
    assert field(proc.stdout, "Best settings") == (
        f"the best any straight-up system can do at Classic Wheel: {100 * c.best:.2f}% (no "
        f"betting system of any kind can beat {100 * c.bound:.2f}%); the best Orvane setting: "
        f"{plain_words(advice.suggestions[0], 'EUR')}")


def test_the_terminal_summary_never_rounds_a_chance_below_1_to_100_percent(tmp_path):
    # A goal of one chip on a balance of 40,000 chips: the ceiling and its bound are 0.99988
    # to 0.99997, which two decimals would round to 100.00%.
    proc = run_demo(tmp_path, "--table", "Classic Wheel", "--balance", "20000", "--goal", "0.5",
                    "--loss-limit", "20000", "--seed", "5")
    assert proc.returncode == 0, proc.stdout + proc.stderr
    line = field(proc.stdout, "Best settings")
    assert line.startswith("the best any straight-up system can do at Classic Wheel: 99.99% to over "
                           "99.99% (no betting system of any kind can beat over 99.99%); ")
    assert "100.00%" not in line
