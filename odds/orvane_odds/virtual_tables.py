"""The virtual tables as far as the odds need them: each table's currencies, in its own order
(the first is its default), its straight-up limit and its base units in each, so that
``python -m orvane_odds grid`` and ``advise`` can work at a table without the demo on the path.

The catalogue is the data file ``virtual_tables.json`` beside this module, which the stand-in
host's tables (host/virtual_table.py) are read from too.
"""

from __future__ import annotations

import json
from dataclasses import dataclass
from pathlib import Path
from typing import Any

__all__ = ["VirtualTable", "TABLES", "DEFAULT_TABLE", "find_table", "CATALOGUE", "load_catalogue"]

CATALOGUE = Path(__file__).with_name("virtual_tables.json")


def load_catalogue() -> dict[str, Any]:
    """The catalogue as stored: the tables with everything the host plays them by."""
    with open(CATALOGUE, encoding="utf-8") as f:
        catalogue: dict[str, Any] = json.load(f)
    return catalogue


@dataclass(frozen=True)
class VirtualTable:
    casino: str
    name: str
    straight_up: dict[str, float]   # currency -> the limit on one number's stake, in it
    base_units: dict[str, tuple[float, ...]]   # currency -> the base units the table offers

    @property
    def currencies(self) -> tuple[str, ...]:
        return tuple(self.straight_up)


_stored = load_catalogue()
TABLES = tuple(
    VirtualTable(t["casino"], t["name"],
                 {currency: limits["straight_up"] for currency, limits in t["limits"].items()},
                 {currency: tuple(units) for currency, units in t["base_units"].items()})
    for t in _stored["tables"])
DEFAULT_TABLE: str = _stored["default_table"]

# The demo's default play: what its page and its command line start from.
DEFAULT_BASE_UNIT: float = _stored["default_play"]["base_unit"]
DEFAULT_BALANCE: float = _stored["default_play"]["balance"]
DEFAULT_GOAL: float = _stored["default_play"]["goal"]
DEFAULT_LOSS_LIMIT: float = _stored["default_play"]["loss_limit"]
del _stored


def find_table(name: str) -> VirtualTable:
    """The table called `name`; LookupError listing the tables otherwise."""
    for table in TABLES:
        if table.name == name:
            return table
    known = ", ".join(repr(t.name) for t in TABLES)
    raise LookupError(f"no virtual table {name!r}; the tables are {known}")
