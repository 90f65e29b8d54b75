"""Whole live plays of Orvane_Strategy at the stand-in host's virtual table (the table_host
fixture of conftest.py wires Orvane to it on a virtual clock): the form saved as the page
saves it, one play per seed, and the table's own books read back."""

import json
import os
from typing import NamedTuple


class Play(NamedTuple):
    final: float          # the balance the table's books hold at the end, in its currency
    incidents: list       # what the table saw go wrong (a stake that chips do not make, ...)
    limit: float          # the table's straight-up limit in that currency


def play_form(orvane, table_host, table, currency, base_unit, balance, goal, max_loss,
              numbers_text, progression_text, seed):
    """One whole play with the texts typed into the strategy form."""
    form_file = os.path.join(os.environ["APPDATA"], "Quillon_Roulette", "form_data.txt")
    os.makedirs(os.path.dirname(form_file), exist_ok=True)
    # A poll past every phase change: the table's watch sleeps straight to the next one.
    seat = table_host.open_table(table, currency, balance, seed=seed, poll_seconds=60)
    try:
        with open(form_file, "w") as f:
            json.dump({"strategy": "Orvane", "orvane_numbers": numbers_text,
                       "orvane_progression": progression_text}, f)
        orvane.Orvane_Strategy(seat.spec.casino, table, currency, base_unit, balance, goal,
                               max_loss, 0, "player@example.org", "v-odds", False)
        return Play(seat.balance / 100, list(seat.incidents), seat.limits[0])
    finally:
        table_host.close_tables()
