"""A long play against an instant host keeps its memory to the two chart lists and keeps no
reference to what it is given or answered."""

import gc
import sys
import time
import tracemalloc

import pytest

from support.fake_table import InstantTable, QuietChart

SPINS = 5000
CHECKPOINTS = (1000, SPINS)


class Counted:
    """Host answers whose live instances are counted: one kept by the play shows up."""
    alive = 0

    def __init__(self):
        Counted.alive += 1

    def __del__(self):
        Counted.alive -= 1


class Flag(Counted):
    def __bool__(self):
        return True


class Pocket(Counted):
    def __init__(self, value):
        super().__init__()
        self.value = value

    def __int__(self):
        if self.value is None:
            raise ValueError("no number")  # read as -1
        return self.value


class Limits(Counted, list):
    def __init__(self, values):
        Counted.__init__(self)
        list.__init__(self, values)


class Plan(Counted, tuple):
    def __new__(cls, items):
        return tuple.__new__(cls, items)

    def __init__(self, items):
        Counted.__init__(self)


class Chips(Counted, dict):
    def __init__(self, items):
        Counted.__init__(self)
        dict.__init__(self, items)


def object_size(obj):
    # Small ints are allocated at their struct's full, 8-byte aligned size.
    return -(-sys.getsizeof(obj) // 8) * 8


def list_size(n):
    """getsizeof of a list grown to n items by appending, as the play grows its lists."""
    grown = []
    for _ in range(n):
        grown.append(None)
    return sys.getsizeof(grown)


class QuietTable(InstantTable):
    """An instant host that records nothing but the traced memory at the checkpoints, and
    answers with counted objects."""

    def __init__(self):
        super().__init__()
        self.spin = 0
        self.memory = {}
        self.saved = []

    def max_bets(self, casino, table):
        return Limits([10**9 if self.spin < SPINS else 0] * 7)

    def can_I_bet(self, casino, table):
        return Flag()

    def bet_time_closed(self, casino, table):
        return Flag()

    def result_check(self, casino, table, flag):
        self.spin += 1
        if self.spin in CHECKPOINTS:
            self.memory[self.spin] = tracemalloc.get_traced_memory()[0]
        return Pocket((17, None, 3)[self.spin % 3])  # hit, unusable, miss

    def optimize_bet_placement(self, casino, table, currency, count, total, version):
        return "Old way" if self.spin % 2 else Plan(([1, 0.0], [1, 0]))

    def find_best_combination(self, casino, table, currency, per_number, version):
        return Chips({1: 1})

    def save_balance(self, values):
        self.saved.append(values)

    def save_data(self, record):
        self.outcome = record[7]

    def footprint(self, n):
        """What the two chart lists held when they had n items each."""
        xs, ys = self.saved
        return 2 * list_size(n) + sum(map(object_size, xs[:n])) + sum(map(object_size, ys[:n]))


@pytest.mark.parametrize("live_stats", [True, False])
def test_long_play_stays_flat(orvane, monkeypatch, live_stats):
    table = QuietTable()
    monkeypatch.setattr(orvane, "Rotanda", table)
    monkeypatch.setattr(orvane, "Live_Graph", QuietChart())
    monkeypatch.setattr(time, "sleep", lambda s: None)

    # Objects of our own making, so that their reference counts are theirs alone.
    casino, table_id, currency = "".join(["cas", "ino"]), "".join(["ta", "ble"]), "".join("EUR")
    version, to_addr = "".join(["v", "1"]), "".join(["p@", "x.org"])
    base_unit = float("0.5")
    watched = (casino, table_id, currency, version, to_addr, base_unit)
    counts = [sys.getrefcount(o) for o in watched]

    gc.collect()
    tracemalloc.start()
    try:
        orvane.Orvane_Strategy(casino, table_id, currency, base_unit, 10**6, 10**8, 10**6,
                               [[5, 17], [1, 1]], to_addr, version, live_stats)
    finally:
        tracemalloc.stop()

    assert table.spin == SPINS and table.outcome == "Table Limit"
    first, last = CHECKPOINTS
    # At the result of spin n, each chart list holds n items.
    grown = table.memory[last] - table.memory[first]
    lists_grown = table.footprint(last) - table.footprint(first)
    assert grown - lists_grown < (last - first) * 4  # less than one small object in 4 spins
    gc.collect()
    assert Counted.alive == 0
    assert [sys.getrefcount(o) for o in watched] == counts
