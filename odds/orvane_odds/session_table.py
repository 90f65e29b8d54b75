"""The session odds of live play for a list of base units, and the text the command line shows
for them: which stop ends the session, what it costs on average, where the balance ends."""

from __future__ import annotations

from collections.abc import Iterable, Sequence
from typing import Any, NamedTuple, Optional, Union

from _orvane_odds import ProblemTooLarge

from .money import cents, money, percent, signed
from .session import (DEFAULT_NUMBERS, POCKETS, QUANTILE_LEVELS, SessionOdds, chosen_count,
                      extend_progression, session_odds)

__all__ = ["SessionRow", "session_rows", "format_session_table", "describe_setup",
           "best_session_row", "house_share_line"]

SHOWN_ENTRIES = 8    # typed progression entries spelled out before "..."
PLAYED_ENTRIES = 10  # entries of the extended progression shown


class SessionRow(NamedTuple):
    base_unit: Any               # the caller's object, unchanged
    odds: Optional[SessionOdds]  # None when too large for the exact method
    note: str = ""               # why the odds are missing


def session_rows(base_units: Iterable[Any], initial_balance: float, goal: float,
                 max_loss: float, numbers: Union[int, Iterable[Any]] = DEFAULT_NUMBERS,
                 progression: Optional[Iterable[Any]] = None,
                 straight_up_limit: Optional[float] = None) -> list[SessionRow]:
    """One SessionRow per base unit, in order; ProblemTooLarge is noted in its row, any other
    error raised."""
    if not isinstance(numbers, (int, str, bytes)):  # session_odds refuses those itself
        numbers = list(numbers)   # an iterator is read once, for every base unit
    progression = None if progression is None else list(progression)
    rows = []
    for unit in base_units:
        try:
            odds = session_odds(unit, initial_balance, goal, max_loss, numbers=numbers,
                                progression=progression, straight_up_limit=straight_up_limit)
        except ProblemTooLarge as e:
            rows.append(SessionRow(unit, None, str(e)))
        else:
            rows.append(SessionRow(unit, odds))
    return rows


def describe_setup(numbers: Union[int, Sequence[int]], progression: Optional[Sequence[Any]],
                   straight_up_limit: Optional[float], typed_numbers: Optional[str] = None,
                   currency: str = "") -> str:
    """'5 numbers (1, 2, 3, 4, 5), progression 1, 2, 4 (played as 1, 2, 4, 6, 10, ...),
    straight-up limit 200 per number': the session as live play will play it."""
    count = chosen_count(numbers)
    if isinstance(numbers, int):
        played = f"{count} numbers"
    elif numbers:
        played = f"{count} number{'s' * (count != 1)} ({', '.join(str(n) for n in numbers)})"
    else:
        typed = f" in {typed_numbers!r}" if typed_numbers is not None else ""
        played = f"no number from 0 to 36{typed}, so the default 13 numbers (1 to 13)"
    if progression is None:
        typed = "the default progression"
    else:
        typed = "progression " + ", ".join(f"{float(x):g}" for x in progression[:SHOWN_ENTRIES])
        typed += ", ..." if len(progression) > SHOWN_ENTRIES else ""
    # What live play steps through: the entries extended by the Fibonacci rule.
    steps = extend_progression(progression, PLAYED_ENTRIES + 1)
    played_as = ", ".join(f"{x:g}" for x in steps[:PLAYED_ENTRIES]) + ", ..."
    limit = ("no table limit" if straight_up_limit is None
             else f"straight-up limit {money(straight_up_limit, currency)} per number")
    return f"{played}, {typed} (played as {played_as}), {limit}"


def format_session_table(rows: Sequence[SessionRow]) -> str:
    """The rows as a text table: the chance of each stop, the expected result, spins and
    stakes of a session, and the final balance that 5%, 50% and 95% of sessions stay at or
    below."""
    header = ("base unit", "goal", "loss stop", "limit stop", "expected result",
              "expected spins", "expected staked", "final balance 5% / 50% / 95%")
    lines = []
    # Each quantile right-aligned in a width of its own, so that a 4-digit balance keeps the
    # slashes of every row in line.
    known = [row.odds for row in rows if row.odds is not None]
    q_widths = [max((len(f"{o.quantiles[level]:.2f}") for o in known), default=0)
                for level in QUANTILE_LEVELS]
    for row in rows:
        o = row.odds
        if o is None:
            lines.append((f"{row.base_unit}", "too large", "-", "-", "-", "-", "-", "-"))
            continue
        q = " / ".join(f"{o.quantiles[level]:.2f}".rjust(w)
                       for level, w in zip(QUANTILE_LEVELS, q_widths))
        lines.append((f"{row.base_unit}", percent(o.goal), percent(o.loss_stop),
                      percent(o.limit_stop), signed(o.expected_result),
                      f"{o.expected_spins:.1f}", f"{o.expected_staked:.2f}", q))
    widths = [max(len(h), *(len(line[i]) for line in lines)) if lines else len(h)
              for i, h in enumerate(header)]
    out = ["  ".join(h.rjust(w) for h, w in zip(header, widths))]
    out += ["  ".join(c.rjust(w) for c, w in zip(line, widths)) for line in lines]
    for row in rows:
        if row.note:
            out.append(f"{row.base_unit}: {row.note}")
    return "\n".join(out)


def best_session_row(rows: Sequence[SessionRow]) -> Optional[SessionRow]:
    """The row with the highest chance of the goal (the earliest among equals), or None."""
    best: Optional[SessionRow] = None
    chance = -1.0
    for row in rows:
        if row.odds is not None and row.odds.goal > chance:
            best, chance = row, row.odds.goal
    return best


def house_share_line(odds: SessionOdds) -> str:
    """'on average a session loses 9.74: 2.70% of the 360.49 staked': the house's share."""
    if odds.expected_staked <= 0:
        return "no spin is played: the first stake is already past the loss limit"
    loss = -odds.expected_result
    share = loss / odds.expected_staked
    verb = "loses" if loss >= 0 else "wins"
    return (f"on average a session {verb} {cents(abs(loss))}: {cents(100 * abs(share))}% of the "
            f"{odds.expected_staked:.2f} staked (the house keeps 1 in {POCKETS}, "
            f"{100 / POCKETS:.2f}%)")
