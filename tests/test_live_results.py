"""The end of a play: the outcome from the final balance, the duration and date, the record and
the e-mail report with their different orders, and the report's sender address."""

import datetime
import time

import pytest

from live_table import args_of, deal, email, play, record

pytestmark = pytest.mark.usefixtures("no_sleep")


@pytest.mark.parametrize("number, base_unit, results, goal, max_loss, balance, outcome", [
    ([list(range(1, 17)), [1]], 1, [16], 20, 30, 120.0, "Won"),
    ([[5, 17], [1]], 0.75, [17], 20, 30, 125.5, "Won"),
    ([[5], [1]], 1, [], 20, 30, 100, "Tied"),
    ([[5], [4.5]], 1, [0], 20, 30, 95.5, "Table Limit"),
    # Stopped because 6.5 more would leave 68.5, under the floor of 70: not "Lost".
    ([[5], [25, 6.5]], 1, [0, 0, 0], 20, 30, 75.0, "Table Limit"),
    ([[5], [1]], 1, [0], 0, 30, 100, "Won"),       # "Won" is judged before "Tied"
    ([[5], [1]], 1, [0], 20, -10, 100, "Lost"),    # a floor of 110 above the balance
    # A hit and a miss that bring the balance back to its start.
    ([[5], [35, 1]], 1, [0, 5], 100, 100, 100.0, "Tied"),
])
def test_outcome_from_the_final_balance(orvane, host, number, base_unit, results, goal, max_loss,
                                        balance, outcome):
    deal(host, results)
    play(orvane, number=number, base_unit=base_unit, initial_balance=100, goal=goal,
         max_loss=max_loss)
    assert record()[6:8] == [balance, outcome]
    args, _ = email()
    assert args[3] == outcome and args[7] == balance


class FixedNow(datetime.datetime):
    moment = datetime.datetime(2025, 3, 5, 23, 59, 58)

    @classmethod
    def now(cls, tz=None):
        return cls.moment


@pytest.fixture
def clock(monkeypatch):
    """time.time answers the given values in turn; datetime.now is FixedNow.moment."""
    def set_times(*values):
        it = iter(values)
        monkeypatch.setattr(time, "time", lambda: next(it))
    monkeypatch.setattr(datetime, "datetime", FixedNow)
    return set_times


def test_record_and_report_in_their_own_orders(orvane, host, clock, monkeypatch):
    monkeypatch.delenv("ORVANE_FROM_ADDR", raising=False)
    clock(1000.0, 1754.25)
    host.answers["format_time"] = lambda s: f"{s // 60} min"
    deal(host, [0])
    play(orvane, casino="Casino A", table="T7", currency="USD", base_unit=1,
         initial_balance=100.004, goal=20.006, max_loss=50, number=[[5], [1]],
         to_addr="me@example.org")
    assert args_of("format_time") == [(754,)]
    assert record() == ["05/03/2025", "Casino A", "Orvane", 1, 100.0, 20.01, 99.0, "Table Limit",
                        "12 min"]
    assert email() == (("Casino A", "T7", "me@example.org", "Table Limit", "USD", 1, 100.0, 99.0,
                        20.01, "12 min", "Orvane"), {"from_addr": None})


@pytest.mark.parametrize("start, end, seconds", [
    (1000.0, 1059.9, 59), (1000.0, 1000.0, 0), (1000.5, 1000.0, 0), (0.0, 3600.999, 3600),
])
def test_duration_in_whole_seconds(orvane, host, clock, start, end, seconds):
    clock(start, end)
    deal(host, [])
    play(orvane)
    (given,) = args_of("format_time")
    assert given == (seconds,) and type(given[0]) is int
    assert record()[8] == f"{seconds}s"  # whatever the host made of it


@pytest.mark.parametrize("moment, shown", [
    (datetime.datetime(2025, 3, 5, 0, 0, 1), "05/03/2025"),
    (datetime.datetime(1999, 12, 31, 23, 59, 59), "31/12/1999"),
    (datetime.datetime(2030, 11, 9, 12), "09/11/2030"),
])
def test_date_day_first(orvane, host, clock, monkeypatch, moment, shown):
    monkeypatch.setattr(FixedNow, "moment", moment)
    clock(0.0, 1.0)
    deal(host, [])
    play(orvane)
    assert record()[0] == shown


@pytest.mark.parametrize("value, sent", [
    ("support@orvane.example", "support@orvane.example"), (None, None), ("", None),
])
def test_sender_address_from_the_environment(orvane, host, monkeypatch, value, sent):
    if value is None:
        monkeypatch.delenv("ORVANE_FROM_ADDR", raising=False)
    else:
        monkeypatch.setenv("ORVANE_FROM_ADDR", value)
    deal(host, [])
    play(orvane)
    assert email()[1] == {"from_addr": sent}


def test_sender_address_is_read_when_the_report_is_sent(orvane, host, monkeypatch):
    monkeypatch.setenv("ORVANE_FROM_ADDR", "early@orvane.example")

    def late_change(record):
        monkeypatch.setenv("ORVANE_FROM_ADDR", "late@orvane.example")

    host.answers["save_data"] = late_change
    deal(host, [])
    play(orvane)
    assert email()[1] == {"from_addr": "late@orvane.example"}
