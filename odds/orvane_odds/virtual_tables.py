"""The demo's virtual tables as far as the odds need them: each table's currencies, in its own
order (the first is its default), and its straight-up limit in each, so that
``python -m orvane_odds grid`` can draw a table's grid without the demo on the path. The demo's
catalogue (host/virtual_table.py) is the source; the tests hold the two together.
"""

from __future__ import annotations

from dataclasses import dataclass

__all__ = ["VirtualTable", "TABLES", "DEFAULT_TABLE", "find_table"]


@dataclass(frozen=True)
class VirtualTable:
    casino: str
    name: str
    straight_up: dict[str, float]   # currency -> the limit on one number's stake, in it
    base_units: dict[str, tuple[float, ...]]   # currency -> the base units the table offers

    @property
    def currencies(self) -> tuple[str, ...]:
        return tuple(self.straight_up)


TABLES = (
    VirtualTable("Demo Casino", "Virtual Table 1",
                 {"EUR": 200, "USD": 250, "GBP": 150},
                 {"EUR": (0.1, 0.5, 1, 2, 5, 25), "USD": (0.2, 1, 5, 25),
                  "GBP": (0.1, 0.5, 1, 5, 10)}),
    VirtualTable("Demo Casino", "Classic Wheel", {"EUR": 100}, {"EUR": (0.5, 1, 5, 10)}),
    VirtualTable("Stake_us", "Speed Roulette", {"USD": 100}, {"USD": (0.1, 0.2, 1, 5, 10)}),
)
DEFAULT_TABLE = "Virtual Table 1"

# The demo's default play: what its page and its command line start from.
DEFAULT_BASE_UNIT = 1
DEFAULT_BALANCE = 500
DEFAULT_GOAL = 100
DEFAULT_LOSS_LIMIT = 400


def find_table(name: str) -> VirtualTable:
    """The table called `name`; LookupError listing the tables otherwise."""
    for table in TABLES:
        if table.name == name:
            return table
    known = ", ".join(repr(t.name) for t in TABLES)
    raise LookupError(f"no virtual table {name!r}; the tables are {known}")
