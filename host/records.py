"""The host's play records: an SQLite database in the user data folder, one row per play and
its balance curve (one row per point of the chart).

The strategy hands the host a play's results in three calls: `save_balance` with the chart's
x values (the spins), `save_balance` with its y values (the balances), then `save_data` with
the nine-item results record. `Recorder` keeps the lists until the record comes and writes
the three together in one transaction, so a play is stored whole or not at all.
"""

import datetime
import numbers
import os
import sqlite3
import urllib.parse
from typing import NamedTuple

DB_NAME = "records.sqlite3"

# Amount columns are declared without a type: SQLite keeps each value as given (an int stays
# an int, a float a float), so a row reads back as the strategy wrote it.
SCHEMA = """
CREATE TABLE IF NOT EXISTS plays (
    id INTEGER PRIMARY KEY,
    saved_at TEXT NOT NULL,
    play_date TEXT NOT NULL,
    casino TEXT NOT NULL,
    strategy TEXT NOT NULL,
    base_unit,
    initial_balance,
    goal,
    final_balance,
    outcome TEXT NOT NULL,
    total_time TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS balance_points (
    play_id INTEGER NOT NULL REFERENCES plays(id),
    point INTEGER NOT NULL,
    spin,
    balance,
    PRIMARY KEY (play_id, point)
);
"""


class Record(NamedTuple):
    """The results record, by its fields: live play hands it over as a list in this order."""
    play_date: str
    casino: str
    strategy: str
    base_unit: numbers.Real       # the amounts: an int or a float, as the strategy wrote them
    initial_balance: numbers.Real
    goal: numbers.Real
    final_balance: numbers.Real
    outcome: str
    total_time: str


RECORD_FIELDS = Record._fields
TEXT_FIELDS = {name for name, kind in Record.__annotations__.items() if kind is str}


class RecordsLink(OSError):
    """The records path is a link: the host writes only into a file of its own."""


def _columns():
    conn = sqlite3.connect(":memory:")
    try:
        conn.executescript(SCHEMA)
        tables = [row[0] for row in conn.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
        return {t: tuple(row[1] for row in conn.execute(f"PRAGMA table_info({t})")) for t in tables}
    finally:
        conn.close()


COLUMNS = _columns()          # table -> its columns, as SCHEMA makes them


def _refuse_link(path):
    if os.path.islink(path):
        raise RecordsLink(f"the records database {path} is a link (to {os.readlink(path)}); the "
                          "host writes its records only into a file of its own")


def connect(path):
    _refuse_link(path)
    conn = sqlite3.connect(path, timeout=10)
    conn.executescript(SCHEMA)
    return conn


def database_problem(path):
    """Why the file at `path` cannot take the records, or None (also when there is none yet):
    a link, not a file, not an SQLite database, damaged, or tables of another shape. The
    file is only read."""
    if not os.path.lexists(path):
        return None
    if os.path.islink(path):
        return f"is a link (to {os.readlink(path)}): the host writes only into a file of its own"
    if not os.path.isfile(path):
        return "is not a file"
    uri = "file:" + urllib.parse.quote(os.path.abspath(path)) + "?mode=ro"
    try:
        conn = sqlite3.connect(uri, uri=True, timeout=10)
        try:
            found = conn.execute("PRAGMA quick_check").fetchall()
            if found != [("ok",)]:
                return f"is damaged (SQLite's check: {found[0][0]})"
            for table, columns in COLUMNS.items():
                have = tuple(row[1] for row in conn.execute(f"PRAGMA table_info({table})"))
                if have and have != columns:
                    return (f"holds a {table} table of another shape (columns {', '.join(have)}; "
                            f"the host's are {', '.join(columns)})")
        finally:
            conn.close()
    except sqlite3.DatabaseError as error:
        return f"is not an SQLite database the host can read ({error})"
    return None


def _checked_record(record):
    if isinstance(record, (str, bytes)) or not hasattr(record, "__len__"):
        raise TypeError(f"save_data expects the nine-item results record (a list), got {record!r}")
    items = list(record)
    if len(items) != len(RECORD_FIELDS):
        raise ValueError(f"save_data expects the nine-item results record, got {len(items)} "
                         f"items: {items!r}")
    for name, value in zip(RECORD_FIELDS, items):
        if name in TEXT_FIELDS:
            if not isinstance(value, str):
                raise TypeError(f"save_data: {name} must be a str, got {value!r}")
        elif isinstance(value, bool) or not isinstance(value, numbers.Real):
            raise TypeError(f"save_data: {name} must be a number, got {value!r}")
    return items


def _storable(value):
    if value is None or isinstance(value, (int, float, str)) and not isinstance(value, bool):
        return value
    if isinstance(value, numbers.Integral):
        return int(value)
    if isinstance(value, numbers.Real):
        return float(value)
    return repr(value)


class Recorder:
    """Collects the balance lists of a play and stores them with its record."""

    def __init__(self, folder):
        self.folder = folder
        self.path = os.path.join(folder, DB_NAME)
        self.pending = []
        self.warnings = []

    def save_balance(self, values):
        # A copy: the strategy's lists are the chart's, and could still grow.
        self.pending.append(list(values))

    def save_data(self, record):
        """Stores the record and the curve of the last two lists; returns the play's id."""
        items = _checked_record(record)
        pending, self.pending = self.pending, []
        if len(pending) != 2:
            # Still stored: the record is what matters, and nothing is thrown away.
            self.warnings.append(f"{len(pending)} balance lists came before the record, not 2")
        spins = pending[0] if pending else []
        balances = pending[1] if len(pending) > 1 else []
        length = max(len(spins), len(balances))
        points = [(i, _storable(spins[i]) if i < len(spins) else None,
                   _storable(balances[i]) if i < len(balances) else None) for i in range(length)]
        saved_at = datetime.datetime.now().isoformat(timespec="seconds")
        os.makedirs(self.folder, exist_ok=True)
        conn = connect(self.path)
        try:
            with conn:
                cur = conn.execute(
                    f"INSERT INTO plays (saved_at, {', '.join(RECORD_FIELDS)}) "
                    f"VALUES (?{', ?' * len(RECORD_FIELDS)})", [saved_at, *items])
                play_id = cur.lastrowid
                conn.executemany("INSERT INTO balance_points (play_id, point, spin, balance) "
                                 "VALUES (?, ?, ?, ?)", [(play_id, *p) for p in points])
        finally:
            conn.close()
        return play_id


def load_play(path, play_id):
    """A stored play as a dict: the record's fields, `saved_at`, `record` (the nine items as
    the strategy handed them) and `spins`/`balances`."""
    conn = connect(path)
    try:
        row = conn.execute(f"SELECT saved_at, {', '.join(RECORD_FIELDS)} FROM plays WHERE id = ?",
                           (play_id,)).fetchone()
        if row is None:
            raise LookupError(f"no play {play_id} in {path}")
        points = conn.execute("SELECT spin, balance FROM balance_points WHERE play_id = ? "
                              "ORDER BY point", (play_id,)).fetchall()
    finally:
        conn.close()
    play = dict(zip(("saved_at",) + RECORD_FIELDS, row))
    play["record"] = [play[name] for name in RECORD_FIELDS]
    play["spins"] = [p[0] for p in points]
    play["balances"] = [p[1] for p in points]
    return play
