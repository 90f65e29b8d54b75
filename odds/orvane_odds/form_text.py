"""The numbers and the progression as typed into the strategy form, read the way live play reads
the saved form: first as a Python literal ('8,11,17' is a tuple), else piece by piece between
commas and semicolons. Numbers that do not read are dropped; a progression piece that is not a
number is an error, as it stops live play. What comes out goes to ``session_odds`` unchanged,
which applies live play's own checks and defaults (no valid number: 1 to 13).
"""

from __future__ import annotations

import ast
from typing import Any, Callable

from .session import DEFAULT_PROGRESSION, POCKETS

__all__ = ["form_numbers", "form_progression"]

HIGHEST = POCKETS - 1


def _literal_reading(text: str, convert: Callable[[Any], Any]) -> list[Any]:
    value = ast.literal_eval(text)
    if isinstance(value, (list, tuple)):
        return [convert(x) for x in value]
    return [convert(value)]


def _pieces(text: str) -> list[str]:
    return text.replace(";", ",").split(",")


def form_numbers(text: str) -> list[int]:
    """The chosen numbers in `text`: 0 to 36, each once, in the order typed; pieces that are
    not whole numbers are skipped, so the list may be empty."""
    try:
        candidates = _literal_reading(text, int)
    except Exception:  # not a literal, or an element int() refuses: read piece by piece
        candidates = []
        for piece in _pieces(text):
            piece = piece.strip()
            if piece:
                try:
                    candidates.append(int(piece))
                except ValueError:
                    pass
    numbers: list[int] = []
    for n in candidates:
        if 0 <= n <= HIGHEST and n not in numbers:
            numbers.append(n)
    return numbers


def form_progression(text: str) -> list[float]:
    """The multipliers in `text`, as floats; an empty text (or one of blanks and separators)
    is the default progression 1, 1, 2, 3, 5, 8, 13, 21. ValueError for a piece that is not
    a number, naming it."""
    try:
        entries = _literal_reading(text, float)
    except Exception:
        entries = []
        for piece in _pieces(text):
            if piece.strip():
                try:
                    entries.append(float(piece))
                except ValueError:
                    raise ValueError(f"{piece.strip()!r} is not a multiplier (like 1 or 2.5); "
                                     "live play stops on it") from None
    return entries or [float(x) for x in DEFAULT_PROGRESSION]
