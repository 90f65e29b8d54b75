"""The option types of ``python -m orvane_odds`` and its grid command: amounts, ranges, the
table limit, the form's texts and the PNG file to write. Each refuses bad text with a message
that argparse turns into a usage error (status 2). Also what both commands share around them:
the session's options (numbers, progression, limit) read as live play reads them, and writing
the chart with a one-line error where the file cannot be written."""

from __future__ import annotations

import argparse
import contextlib
import importlib.util
import math
import os
import sys
from typing import Any, Callable, Optional, Union

from .form_text import form_numbers, form_progression
from .session import DEFAULT_NUMBERS

__all__ = ["amount", "positive_amount", "amounts", "amount_range", "limit", "progression_text",
           "png_file", "percentage", "steps", "add_session_options", "session_setting",
           "write_chart"]


def amount(text: str) -> Union[int, float]:
    """An amount as typed: an int stays an int (a run with int amounts computes in ints)."""
    try:
        return int(text)
    except ValueError:
        return float(text)


def positive_amount(text: str) -> Union[int, float]:
    """A finite amount above 0."""
    try:
        value = amount(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not an amount (like 0.5 or 100)") from None
    if not math.isfinite(value) or not value > 0:
        raise argparse.ArgumentTypeError(f"{text!r} must be an amount above 0")
    return value


def amounts(text: str) -> list[Union[int, float]]:
    values = [amount(part) for part in text.split(",") if part.strip()]
    if not values:
        raise argparse.ArgumentTypeError("no base unit given")
    return values


def amount_range(text: str) -> tuple[Union[int, float], Union[int, float]]:
    """'LOW:HIGH': two amounts above 0, the first not above the second."""
    parts = text.split(":")
    if len(parts) != 2:
        raise argparse.ArgumentTypeError(f"{text!r} is not a range LOW:HIGH (like 10:400)")
    low, high = (positive_amount(part.strip()) for part in parts)
    if low > high:
        raise argparse.ArgumentTypeError(f"{text!r} runs backwards: {low} is above {high}")
    return low, high


def limit(text: str) -> Optional[Union[int, float]]:
    """The straight-up limit: an amount above 0, or 'none' for a table without one."""
    if text.strip().lower() == "none":
        return None
    return positive_amount(text)


def progression_text(text: str) -> str:
    """The progression as typed into the form; refused where live play could not read it."""
    try:
        form_progression(text)
    except ValueError as e:
        raise argparse.ArgumentTypeError(str(e)) from None
    return text


def percentage(text: str) -> float:
    """A percentage from 0 to 100, as a chance from 0 to 1."""
    try:
        value = float(text.strip().rstrip("%"))
    except ValueError:
        value = math.nan
    if not 0 <= value <= 100:
        raise argparse.ArgumentTypeError(f"{text!r} is not a percentage from 0 to 100")
    return value / 100


def steps(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if not 2 <= value <= 1000:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of steps from 2 to 1000")
    return value


def png_file(text: str) -> str:
    """A PNG file to write: its name ends in .png and its folder exists and can be written."""
    if not text.lower().endswith(".png"):
        raise argparse.ArgumentTypeError(f"{text!r} does not end in .png: the chart is a PNG image")
    folder = os.path.dirname(os.path.abspath(text))
    if not os.path.isdir(folder):
        raise argparse.ArgumentTypeError(f"{text!r}: the folder {folder} does not exist")
    if not os.access(folder, os.W_OK | os.X_OK):
        raise argparse.ArgumentTypeError(f"{text!r}: the folder {folder} cannot be written")
    if importlib.util.find_spec("matplotlib") is None:
        raise argparse.ArgumentTypeError(f"{text!r}: drawing the chart needs matplotlib, which "
                                         "is not installed (pip install matplotlib)")
    return text


def add_session_options(p: argparse.ArgumentParser, numbers_default: str, limit_help: str,
                        limit_default: Any = None) -> None:
    """--numbers, --progression and --limit: the session as the player sets it up."""
    p.add_argument("--numbers", help="the chosen numbers as typed into the form, like 1,2,3 "
                   f"(default: {numbers_default})")
    p.add_argument("--progression", type=progression_text,
                   help="the stake multipliers as typed into the form, like 1,2,4 (default: the "
                   "Fibonacci sequence 1, 1, 2, 3, 5, 8, 13, 21)")
    p.add_argument("--limit", type=limit, default=limit_default, metavar="AMOUNT", help=limit_help)


def session_setting(args: argparse.Namespace) -> tuple[Any, Optional[list[Any]]]:
    """The numbers (13 when not given) and progression (None: the default) of the options."""
    numbers = form_numbers(args.numbers) if args.numbers is not None else DEFAULT_NUMBERS
    progression = form_progression(args.progression) if args.progression is not None else None
    return numbers, progression


def write_chart(prog: str, path: str, draw: Callable[[str], object], done: str) -> int:
    """draw(name) writes the chart into a name of its own beside `path`, which then replaces
    `path` whole: a write that fails half-way (a full disk) leaves no broken chart behind. A
    file that cannot be written after all is a one-line error with status 2, not a traceback."""
    folder, name = os.path.split(os.path.abspath(path))
    # Ends in .png: the chart's format is read from the name.
    partial = os.path.join(folder, f".{name}.{os.getpid()}.partial.png")
    try:
        try:
            draw(partial)
            os.replace(partial, path)
        finally:
            with contextlib.suppress(OSError):   # gone already once it replaced `path`
                os.remove(partial)
    except OSError as e:
        print(f"{prog}: error: the chart cannot be written to {path}: {e.strerror or e}",
              file=sys.stderr)
        return 2
    print(f"{done} {path}")
    return 0


def table_of(p: argparse.ArgumentParser, args: argparse.Namespace) -> Any:
    """The virtual table --table names; --currency defaults to its first, and one it does not
    play stops the command with status 2."""
    from . import virtual_tables

    table = virtual_tables.find_table(args.table)
    args.currency = args.currency or table.currencies[0]
    if args.currency not in table.straight_up:
        p.error(f"argument --currency: {table.name!r} plays {', '.join(table.currencies)}, "
                f"not {args.currency!r}")
    return table
