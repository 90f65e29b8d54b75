"""The stand-in host's table module: every operation the strategy calls, played at a virtual
table (virtual_table.py), with the records in SQLite (records.py) and the report by e-mail
(mailer.py).

A table is opened first (`open_table`), then the strategy's calls name it by casino and table
as a real host's do. `session` keeps what the last play left behind for whoever runs it: the
record's id and database, the delivered message, what was said aloud.
"""

import dataclasses
import operator

import mailer
import records
import user_data
import virtual_table

_tables = {}      # (casino, table) -> VirtualTable


@dataclasses.dataclass
class Session:
    play_id: int = None
    records_path: str = None
    delivery: object = None          # mailer.Delivery
    spoken: list = dataclasses.field(default_factory=list)
    muted: list = dataclasses.field(default_factory=list)
    recorder: object = None


session = Session()


def open_table(name, currency, balance, *, casino=None, seed=None, clock=None, **options):
    """Seats the player at the catalogue table `name` with `balance` in `currency`; the
    strategy's calls then reach it by its casino and name."""
    spec = virtual_table.find_table(name, casino)
    table = virtual_table.VirtualTable(spec, currency, balance, seed=seed, clock=clock, **options)
    _tables[(spec.casino, spec.name)] = table
    return table


def close_tables():
    _tables.clear()


def reset_session():
    global session
    session = Session()
    return session


def table_at(casino, table):
    try:
        return _tables[(casino, table)]
    except (KeyError, TypeError):
        seated = ", ".join(f"{t!r} at {c!r}" for c, t in _tables) or "none"
        raise LookupError(f"no open table {table!r} at {casino!r} (open: {seated}); "
                          "open it with Rotanda.open_table first") from None


def _in_currency(casino, table, currency):
    seat = table_at(casino, table)
    if currency != seat.currency:
        raise ValueError(f"the table {table!r} plays in {seat.currency}, not {currency!r}")
    return seat


# ---- the table ----

def is_light(casino, table):
    return table_at(casino, table).is_light()


def mute(casino, table):
    session.muted.append((casino, table))
    print(f"[sound] would mute the table sound of {table} at {casino}", flush=True)


def speak_message():
    text = "The table is on a break; the session waits for the next round."
    if text not in session.spoken:    # said again 7 s later: once on the console is enough
        print(f"[voice] would say: {text}", flush=True)
    session.spoken.append(text)


def can_I_bet(casino, table):
    return table_at(casino, table).can_I_bet()


def bet_time_closed(casino, table):
    return table_at(casino, table).bet_time_closed()


def result_check(casino, table, attempts):
    return table_at(casino, table).result_check()


def max_bets(casino, table):
    return table_at(casino, table).max_bets()


def optimize_bet_placement(casino, table, currency, count, total, version):
    return _in_currency(casino, table, currency).optimize_bet_placement(count, total)


def find_best_combination(casino, table, currency, per_number, version):
    return _in_currency(casino, table, currency).find_best_combination(per_number)


def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    _in_currency(casino, table, currency).click_at_base_unit(chip, balance)


def click_on_number(casino, table, number):
    table_at(casino, table).click_on_number(number)


def click_at_double(casino, table, initial_balance, version):
    table_at(casino, table).click_at_double()


def get_base_units(casino, table, currency):
    """The catalogue's base units: no seat is needed to ask."""
    spec = virtual_table.find_table(table, casino)
    return list(spec.base_units[virtual_table.table_currency(spec, currency)])


# ---- the results ----

def format_time(seconds):
    """Whole seconds as "H:MM:SS"."""
    seconds = operator.index(seconds)
    sign = "-" if seconds < 0 else ""
    minutes, secs = divmod(abs(seconds), 60)
    hours, minutes = divmod(minutes, 60)
    return f"{sign}{hours}:{minutes:02d}:{secs:02d}"


def _recorder():
    folder = user_data.folder()
    if session.recorder is None or session.recorder.folder != folder:
        session.recorder = records.Recorder(folder)
    return session.recorder


def save_balance(values):
    _recorder().save_balance(values)


def save_data(record):
    recorder = _recorder()
    session.play_id = recorder.save_data(record)
    session.records_path = recorder.path
    record = records.Record(*record)          # checked by save_data
    # The final balance against the table's own, when the casino has one open table.
    seats = [t for (casino, _), t in _tables.items() if casino == record.casino]
    if len(seats) == 1:
        seats[0].final_balance(record.final_balance)


def send_email(casino, table, to_addr, outcome, currency, base_unit, initial_balance, balance,
               goal, total_time, strategy, *, from_addr=None):
    settings = mailer.MailSettings.from_env(user_data.folder())
    msg = mailer.build_report(casino, table, to_addr, outcome, currency, base_unit,
                              initial_balance, balance, goal, total_time, strategy,
                              from_addr or settings.sender)
    session.delivery = mailer.deliver(msg, settings)
