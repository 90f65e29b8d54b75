"""Arguments of the wrong kind for Orvane_Strategy, one at a time in every position: the same
host calls, pauses and result or exception as the plain-Python model, never a crash; and a
play that fails saves nothing and sends no e-mail."""

import math

import pytest

from live_table import DEFAULTS, deal
from reference_live import reference_strategy
from support.values import Explosive

pytestmark = pytest.mark.usefixtures("no_sleep")

BAD = {"None": None, "str": "x", "bytes": b"17", "list": [17], "huge int": 10**400,
       "NaN": math.nan, "explosive": Explosive()}
RESULTS = [5, 0, 17, 0]  # hit, miss, hit, miss; then the table limit ends the play
END = {"save_balance", "save_data", "send_email"}


def run(host, fn, kwargs):
    """The play on a freshly scripted table: (result or error, every host call and pause)."""
    host.reset()
    deal(host, RESULTS)
    try:
        result = ("returned", fn(**kwargs))
    except Exception as e:
        result = ("raised", type(e), str(e))
    return result, list(host.calls)


@pytest.mark.parametrize("kind", BAD)
@pytest.mark.parametrize("param", DEFAULTS)
def test_strategy_matches_the_model(orvane, host, monkeypatch, param, kind):
    monkeypatch.setenv("ORVANE_FROM_ADDR", "support@orvane.example")
    kwargs = {**DEFAULTS, param: BAD[kind]}
    got = run(host, orvane.Orvane_Strategy, kwargs)
    expected = run(host, lambda **kw: reference_strategy(orvane, **kw), kwargs)
    # repr: exact for floats (NaN included) and tells ints from floats.
    assert repr(got) == repr(expected)
    result, calls = got
    ended = [c[0] for c in calls if c[0] in END]
    if result[0] == "raised":
        assert ended == []
    else:
        assert ended == ["save_balance", "save_balance", "save_data", "send_email"]


def test_the_model_plays_the_table(orvane, host):
    # Worked by hand: 1 on each of 5 and 17 per spin; hit, miss, hit, miss, then the limit.
    result, calls = run(host, lambda **kw: reference_strategy(orvane, **kw), DEFAULTS)
    assert result == ("returned", None)
    saved = {name: args for name, args, _ in calls if name in ("save_data", "save_balance")}
    assert saved["save_balance"] == ([1000, 1034.0, 1032.0, 1066.0, 1064.0],)
    assert saved["save_data"][0][1:] == ["c", "Orvane", 1, 1000, 1000, 1064.0, "Table Limit", "0s"]
