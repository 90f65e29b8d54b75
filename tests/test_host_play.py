"""Whole live plays of Orvane_Strategy at the stand-in host's virtual table: the table's
checks never fail, the table's books agree with the strategy's, and the record, the curve,
the chart and the message hold the play's values.

The stand-in host's `Rotanda` and `Live_Graph` are loaded under names of their own and put
into Orvane's globals for the test (Orvane looks its host modules up there at every use),
so the recording fake host of the other tests stays in place."""

import datetime
import email
import email.policy
import importlib.util
import json
import os
import sys
import time
import types

import pytest

HOST = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "host")
if HOST not in sys.path:
    sys.path.append(HOST)

import records  # noqa: E402
import virtual_table as vt  # noqa: E402
from virtual_clock import VirtualClock  # noqa: E402


def load_standin(name):
    spec = importlib.util.spec_from_file_location(f"standin_{name}", os.path.join(HOST, f"{name}.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture
def standin(monkeypatch, orvane, tmp_path):
    """Orvane wired to the stand-in host, a user data folder of the test's own and a virtual
    clock in place of time.time and time.sleep."""
    for name in list(os.environ):
        if name.startswith("ROTANDA_") or name == "ORVANE_FROM_ADDR":
            monkeypatch.delenv(name)
    monkeypatch.setenv("APPDATA", str(tmp_path / "appdata"))
    rotanda, graph = load_standin("Rotanda"), load_standin("Live_Graph")
    monkeypatch.setattr(orvane, "Rotanda", rotanda)
    monkeypatch.setattr(orvane, "Live_Graph", graph)
    clock = VirtualClock()            # starts at the real time: dates stay right
    monkeypatch.setattr(time, "time", clock.time)
    monkeypatch.setattr(time, "sleep", clock.sleep)
    yield types.SimpleNamespace(rotanda=rotanda, graph=graph, clock=clock,
                                folder=tmp_path / "appdata" / "Quillon_Roulette")
    rotanda.close_tables()


def extend(progression, length=300):
    """The progression as live play stretches it (floats, Fibonacci past its end)."""
    s = [float(x) for x in progression if float(x) >= 0] or [1.0, 1.0]
    if len(s) == 1:
        s = s * 2
    while len(s) < length:
        s.append(round(s[-1] + s[-2], 6))
    return s


def outcome_of(final, initial, goal, max_loss):
    if final >= initial + goal:
        return "Won"
    if final < initial - max_loss:
        return "Lost"
    return "Tied" if final == initial else "Table Limit"


PLAYS = {
    # name: table, currency, base unit, balance, goal, loss limit, numbers, progression, seed
    "default form": ("Virtual Table 1", "EUR", 1, 500, 100, 400, None, None, 2026),
    "small unit": ("Virtual Table 1", "EUR", 0.1, 100, 20, 50, [0, 32, 15, 19, 4], [1, 2, 3], 11),
    "halves": ("Virtual Table 1", "EUR", 1, 300, 60, 250, [10, 14, 18, 22, 26], [1.5, 2.5], 5),
    "old way": ("Classic Wheel", "EUR", 0.5, 200, 50, 150, list(range(1, 14)), [1, 1, 2, 3], 8),
    "Stake_us": ("Speed Roulette", "USD", 0.2, 150, 30, 120, list(range(20, 37)), [1, 1, 2], 3),
    "twenty numbers": ("Virtual Table 1", "GBP", 0.5, 400, 40, 300, list(range(17)) + [30, 31, 32], [], 21),
    "limit": ("Virtual Table 1", "EUR", 25, 5000, 4000, 5000, list(range(1, 14)), [1, 2, 4, 8], 1),
}


def play(orvane, standin, table, currency, base_unit, balance, goal, max_loss, numbers,
         progression, seed, *, break_seconds=0.0, to_addr="player@example.org"):
    seat = standin.rotanda.open_table(table, currency, balance, seed=seed,
                                      break_seconds=break_seconds)
    if numbers is None:                       # from the saved form, as our page saves it
        standin.folder.mkdir(parents=True, exist_ok=True)
        form = {"strategy": "Orvane", "orvane_numbers": "1,2,3,4,5,6,7,8,9,10,11,12,13",
                "orvane_progression": ""}
        (standin.folder / "form_data.txt").write_text(json.dumps(form))
        number = 0
    else:
        number = [numbers, progression]
    started = standin.clock.now
    result = orvane.Orvane_Strategy(seat.spec.casino, table, currency, base_unit, balance, goal,
                                    max_loss, number, to_addr, "v-test", True)
    assert result is None
    return seat, standin.clock.now - started


@pytest.mark.parametrize("name", PLAYS)
def test_a_whole_play_at_the_virtual_table(orvane, standin, name):
    table, currency, base_unit, balance, goal, max_loss, numbers, progression, seed = PLAYS[name]
    seat, duration = play(orvane, standin, *PLAYS[name])
    chosen = numbers if numbers is not None else list(range(1, 14))
    fib = extend(progression if progression is not None else [1, 1, 2, 3, 5, 8, 13, 21])

    # The table's own checks held on every spin, and it saw the chosen numbers only.
    assert seat.incidents == []
    assert seat.spins and all(s.checked for s in seat.spins)
    assert all(sorted(s.felt) == sorted(chosen) for s in seat.spins)

    # The stakes on the felt follow the progression: back to the start after a hit.
    step = 0
    for spin in seat.spins:
        assert set(spin.felt.values()) == {vt.to_cents(round(base_unit * fib[step], 2))}
        step = 0 if spin.hit else step + 1

    # The record, as stored, holds the play's values; its balance is the table's.
    rot = standin.rotanda
    play_row = records.load_play(rot.session.records_path, rot.session.play_id)
    record = play_row["record"]
    final = record[6]
    assert vt.to_cents(final) == seat.balance
    assert record == [datetime.datetime.now().strftime("%d/%m/%Y"), seat.spec.casino, "Orvane",
                      base_unit, balance, goal, final,
                      outcome_of(final, balance, goal, max_loss), rot.format_time(int(duration))]

    # The curve: one point before each spin, then the final balance, each the table's.
    spins, balances = play_row["spins"], play_row["balances"]
    assert spins == list(range(len(seat.spins) + 1))
    assert balances[0] == balance
    assert [vt.to_cents(b) for b in balances[1:]] == [s.balance for s in seat.spins]

    # The chart shows the same curve, as a PNG in the user data folder.
    (chart,) = standin.graph.charts
    assert (chart.xs, chart.ys) == (spins, balances)
    assert chart.png_path.startswith(str(standin.folder))
    with open(chart.png_path, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"

    # The report went to the Maildir outbox with the record's figures.
    delivery = rot.session.delivery
    assert delivery.transport == "maildir" and delivery.where.startswith(str(standin.folder / "outbox"))
    with open(delivery.where, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    assert msg["To"] == "player@example.org"
    assert msg["Subject"] == f"Orvane at {table} ({seat.spec.casino}): {record[7]}"
    body = msg.get_content()
    assert f"Final balance:    {final:,.2f} {currency}" in body
    assert f"Starting balance: {balance:,.2f} {currency}" in body
    assert f"Duration:         {record[8]}" in body


def test_a_play_that_reaches_the_goal_and_one_that_does_not(orvane, standin):
    """The plays above end in at least two different ways (so the outcome is not fixed)."""
    outcomes = set()
    for name in ("default form", "small unit", "limit"):
        standin.rotanda.reset_session()
        play(orvane, standin, *PLAYS[name])
        rot = standin.rotanda
        outcomes.add(records.load_play(rot.session.records_path, rot.session.play_id)["outcome"])
    assert "Won" in outcomes and len(outcomes) >= 2


def test_the_form_file_is_consumed(orvane, standin):
    play(orvane, standin, *PLAYS["default form"])
    assert (standin.folder / "form_data.txt").read_text() == ""


def test_a_table_break_mutes_and_speaks_and_then_the_play_goes_on(orvane, standin, capsys):
    seat, duration = play(orvane, standin, *PLAYS["small unit"], break_seconds=12.0)
    rot = standin.rotanda
    assert rot.session.muted == [("Demo Casino", "Virtual Table 1")]
    assert len(rot.session.spoken) == 2
    out = capsys.readouterr().out
    # Two messages 7 s apart, the same words: said once on the console.
    assert "[sound] would mute" in out and out.count("[voice] would say") == 1
    assert seat.incidents == [] and seat.spins


def test_the_sender_is_the_strategys_setting_or_the_hosts(orvane, standin, monkeypatch):
    monkeypatch.setenv("ORVANE_FROM_ADDR", "support@orvane.example")
    play(orvane, standin, *PLAYS["small unit"])
    assert standin.rotanda.session.delivery.message["From"] == "support@orvane.example"
    monkeypatch.delenv("ORVANE_FROM_ADDR")
    monkeypatch.setenv("ROTANDA_MAIL_FROM", "host@rotanda.example")
    play(orvane, standin, *PLAYS["small unit"])
    assert standin.rotanda.session.delivery.message["From"] == "host@rotanda.example"


def test_the_report_over_smtp(orvane, standin, monkeypatch, smtp_server):
    monkeypatch.setenv("ROTANDA_SMTP_HOST", "127.0.0.1")
    monkeypatch.setenv("ROTANDA_SMTP_PORT", str(smtp_server.port))
    monkeypatch.setenv("ROTANDA_SMTP_SECURITY", "none")
    play(orvane, standin, *PLAYS["small unit"], to_addr="someone@example.net")
    assert standin.rotanda.session.delivery.transport == "smtp"
    (envelope,) = smtp_server.received
    assert envelope.rcpt_tos == ["someone@example.net"]
    msg = email.message_from_bytes(envelope.content, policy=email.policy.default)
    rot = standin.rotanda
    record = records.load_play(rot.session.records_path, rot.session.play_id)["record"]
    assert record[7] in msg["Subject"] and f"Final balance:    {record[6]:,.2f} EUR" in msg.get_content()
    assert not (standin.folder / "outbox").exists()


# ---- the host's smaller operations ----

@pytest.mark.parametrize("seconds, text", [(0, "0:00:00"), (59, "0:00:59"), (60, "0:01:00"),
                                           (3599, "0:59:59"), (3600, "1:00:00"), (3661, "1:01:01"),
                                           (360000, "100:00:00"), (-5, "-0:00:05")])
def test_format_time(standin, seconds, text):
    assert standin.rotanda.format_time(seconds) == text


@pytest.mark.parametrize("bad", [59.9, "59", None])
def test_format_time_wants_whole_seconds(standin, bad):
    with pytest.raises(TypeError):
        standin.rotanda.format_time(bad)


def test_calls_for_a_table_that_is_not_open_say_so(standin):
    with pytest.raises(LookupError, match="no open table 'Nowhere'"):
        standin.rotanda.can_I_bet("Demo Casino", "Nowhere")


def test_the_currency_must_be_the_tables(standin):
    standin.rotanda.open_table("Virtual Table 1", "EUR", 100)
    with pytest.raises(ValueError, match="plays in EUR, not 'USD'"):
        standin.rotanda.optimize_bet_placement("Demo Casino", "Virtual Table 1", "USD", 13, 13.0, "v")


def test_base_units_need_no_seat(standin):
    assert standin.rotanda.get_base_units("Demo Casino", "Classic Wheel", "EUR") == [0.5, 1, 5, 10]
    with pytest.raises(ValueError, match="no chips in 'GBP'"):
        standin.rotanda.get_base_units("Demo Casino", "Classic Wheel", "GBP")


# The SMTP server fixture lives with the mail tests.
