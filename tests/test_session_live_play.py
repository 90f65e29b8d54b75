"""End to end: 2,000 whole plays of Orvane_Strategy at the stand-in host's virtual table per
setting (a virtual clock, no chart, the numbers and progression from the saved form, the
report kept instead of mailed), against session_odds with the table's straight-up limit. The
share of plays that reach the goal and the mean final balance, as the table's own books hold
it, must lie within 4 standard errors of the exact figures: the live loop, the table and the
odds are checked against each other."""

import importlib.util
import json
import math
import os
import sys
import time

import orvane_odds
import pytest

HOST = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "host")
if HOST not in sys.path:
    sys.path.append(HOST)

from virtual_clock import VirtualClock  # noqa: E402

PLAYS = 2_000

SETTINGS = {
    # name: table, currency, base unit, balance, goal, loss limit, numbers, progression
    "default form": ("Virtual Table 1", "EUR", 1, 500, 100, 400,
                     "1,2,3,4,5,6,7,8,9,10,11,12,13", ""),
    "18 numbers, 1 2 4, limit (cycles)": ("Classic Wheel", "EUR", 10, 10_000, 1_000, 8_000,
                                          ",".join(str(n) for n in range(0, 36, 2)), "1,2,4"),
}


def load_standin(name):
    spec = importlib.util.spec_from_file_location(f"odds_standin_{name}", os.path.join(HOST, f"{name}.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture
def table_host(monkeypatch, orvane, tmp_path):
    """Orvane wired to the stand-in host on a virtual clock; reports are kept, not mailed."""
    for name in list(os.environ):
        if name.startswith("ROTANDA_") or name == "ORVANE_FROM_ADDR":
            monkeypatch.delenv(name)
    monkeypatch.setenv("APPDATA", str(tmp_path / "appdata"))
    rotanda = load_standin("Rotanda")
    reports = []
    monkeypatch.setattr(rotanda, "send_email", lambda *args, **kwargs: reports.append(args))
    monkeypatch.setattr(orvane, "Rotanda", rotanda)
    clock = VirtualClock()
    monkeypatch.setattr(time, "time", clock.time)
    monkeypatch.setattr(time, "sleep", clock.sleep)
    rotanda.reports = reports
    yield rotanda
    rotanda.close_tables()


@pytest.mark.parametrize("name", SETTINGS)
def test_whole_plays_at_the_virtual_table_agree_with_the_exact_odds(orvane, table_host, name):
    table, currency, base_unit, balance, goal, max_loss, numbers, progression = SETTINGS[name]
    form_file = os.path.join(os.environ["APPDATA"], "Quillon_Roulette", "form_data.txt")
    os.makedirs(os.path.dirname(form_file), exist_ok=True)
    finals, limit = [], None
    for play in range(PLAYS):
        # A poll past every phase change: the table's watch sleeps straight to the next one.
        seat = table_host.open_table(table, currency, balance, seed=10_000 + play, poll_seconds=60)
        limit = seat.limits[0]
        with open(form_file, "w") as f:
            json.dump({"strategy": "Orvane", "orvane_numbers": numbers,
                       "orvane_progression": progression}, f)
        orvane.Orvane_Strategy(seat.spec.casino, table, currency, base_unit, balance, goal,
                               max_loss, 0, "player@example.org", "v-odds", False)
        assert seat.incidents == []
        finals.append(seat.balance / 100)
        table_host.close_tables()
    assert len(table_host.reports) == PLAYS

    exact = orvane_odds.session_odds(base_unit, balance, goal, max_loss,
                                     numbers=[int(n) for n in numbers.split(",")],
                                     progression=[float(x) for x in progression.split(",") if x],
                                     straight_up_limit=limit)
    reached = sum(f >= balance + goal for f in finals) / PLAYS
    se = math.sqrt(exact.goal * (1 - exact.goal) / PLAYS)
    assert abs(reached - exact.goal) <= 4 * se, (name, reached, exact.goal, se)
    mean = sum(finals) / PLAYS
    sd = math.sqrt(sum((f - mean) ** 2 for f in finals) / (PLAYS - 1))
    assert abs(mean - exact.expected_final_balance) <= 4 * sd / math.sqrt(PLAYS), \
        (name, mean, exact.expected_final_balance, sd / math.sqrt(PLAYS))
    # Every final balance the plays met is one the exact distribution holds.
    assert set(finals) <= {b for b, _ in exact.distribution}
