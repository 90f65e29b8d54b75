"""python -m orvane_odds advise: the Orvane settings with the best chance of the goal at one
virtual table, beside the player's own setting, the best any straight-up system can do there
and the bound no betting system can beat; --plot FILE.png draws every setting tried, chance of
the goal against expected result."""

from __future__ import annotations

import argparse
import contextlib
import sys
from typing import Any, Optional

from _orvane_odds import DEFAULT_NUMBERS as DEFAULT_CHOSEN

from . import virtual_tables
from .advice import Advice, Suggestion, advise
from .cli_args import table_of, png_file, positive_amount, progression_text, write_chart
from .form_text import form_numbers, form_progression
from .money import money, percent, percent_range

PROG = "python -m orvane_odds advise"
PROGRESS_DELAY = 1.0   # seconds before the progress bar shows
SHOWN_ENTRIES = 6      # progression entries in the table before "..."


def parse(argv: list[str]) -> argparse.Namespace:
    names = [t.name for t in virtual_tables.TABLES]
    p = argparse.ArgumentParser(prog=PROG, description=__doc__)
    p.add_argument("--table", choices=names, default=virtual_tables.DEFAULT_TABLE,
                   help=f"the virtual table (default {virtual_tables.DEFAULT_TABLE!r})")
    p.add_argument("--currency", help="the table's currency (default: its first)")
    p.add_argument("--balance", type=positive_amount, default=virtual_tables.DEFAULT_BALANCE,
                   help=f"initial balance (default {virtual_tables.DEFAULT_BALANCE})")
    p.add_argument("--goal", type=positive_amount, default=virtual_tables.DEFAULT_GOAL,
                   help=f"goal, the profit to reach (default {virtual_tables.DEFAULT_GOAL})")
    p.add_argument("--max-loss", type=positive_amount, default=virtual_tables.DEFAULT_LOSS_LIMIT,
                   help=f"loss limit (default {virtual_tables.DEFAULT_LOSS_LIMIT})")
    p.add_argument("--numbers", help="your chosen numbers as typed into the form, like 8,11,17 "
                   "(default: 1 to 13)")
    p.add_argument("--progression", type=progression_text,
                   help="your stake multipliers as typed into the form, like 1,2,4 (default: "
                   "the Fibonacci sequence 1, 1, 2, 3, 5, 8, 13, 21)")
    p.add_argument("--base-unit", type=positive_amount, default=virtual_tables.DEFAULT_BASE_UNIT,
                   help=f"your base unit (default {virtual_tables.DEFAULT_BASE_UNIT})")
    p.add_argument("--top", type=_top, default=5, help="how many suggestions (default 5)")
    p.add_argument("--plot", metavar="FILE.png", type=png_file,
                   help="draw every setting tried, chance against expected result, into this file")
    args = p.parse_args(argv)

    table = table_of(p, args)
    if args.max_loss > args.balance:
        p.error(f"argument --max-loss: a loss limit above the balance {money(args.balance)} "
                "cannot be played: the table takes no stake the player does not have")
    args.spec = table
    return args


def _top(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if not 1 <= value <= 100:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of suggestions from 1 to 100")
    return value


@contextlib.contextmanager
def progress_bar():
    """A progress(done, total) for advise(), drawing tqdm's bar on stderr once the search has
    taken PROGRESS_DELAY seconds; None, with a note, where tqdm is not installed."""
    try:
        from tqdm import tqdm  # type: ignore[import-untyped]
    except ImportError:
        print("note: no progress bar: tqdm is not installed (pip install tqdm)", file=sys.stderr)
        yield None
        return
    with tqdm(total=1, desc="settings", unit="setting", delay=PROGRESS_DELAY, file=sys.stderr,
              leave=False) as bar:
        def progress(done: int, total: int) -> None:
            bar.total = total
            bar.update(done - bar.n)
        yield progress


def _progression_short(s: Suggestion) -> str:
    entries = s.progression_text.split(",")
    return ",".join(entries[:SHOWN_ENTRIES]) + (",..." if len(entries) > SHOWN_ENTRIES else "")


def format_advice(advice: Advice, currency: str) -> str:
    """The suggestions as a table, the player's setting below them, then the texts to type."""
    head = (f"{'':>3} {'numbers':>7} {'base unit':>9} {'chance':>11} {'expected result':>16} "
            f"{'expected spins':>14}  progression")
    lines = [head]

    def row(mark: str, s: Suggestion) -> str:
        return (f"{mark:>3} {s.count:>7} {money(s.base_unit):>9} {percent(s.odds.goal):>11} "
                f"{money(s.odds.expected_result, currency):>16} {s.odds.expected_spins:>14.1f}"
                f"  {_progression_short(s)}")

    for k, s in enumerate(advice.suggestions, 1):
        lines.append(row(str(k), s))
    if advice.current is not None:
        lines.append(row("you", advice.current))
    lines.append("")
    lines.append("To type into the form:")
    for k, s in enumerate(advice.suggestions, 1):
        lines.append(f"{k:>3}. base unit {money(s.base_unit, currency)}; numbers: {s.numbers_text}")
        lines.append(f"     progression: {s.progression_text}")
    return "\n".join(lines)


def ceiling_lines(advice: Advice) -> list[str]:
    """'The best any straight-up system can do here (in chips of 0.10): 79.07%.' and the
    bound."""
    c = advice.ceiling
    if c is None:
        return []
    # Where it is exact, lower == best == upper, and the range reads as that one figure.
    best = percent_range(c.lower, c.upper)
    return [f"The best any straight-up system can do here (in chips of {money(c.chip)}): {best}.",
            f"No betting system of any kind can beat {percent(c.bound)}."]


def main(argv: list[str]) -> int:
    args = parse(argv)
    table, currency = args.spec, args.currency
    limit = table.straight_up[currency]
    units = table.base_units[currency]
    numbers: Any = (form_numbers(args.numbers) if args.numbers is not None
                    else list(DEFAULT_CHOSEN))
    progression: Optional[list[float]] = (form_progression(args.progression)
                                          if args.progression is not None else None)
    try:
        with progress_bar() as progress:
            advice = advise(args.balance, args.goal, args.max_loss, units,
                            straight_up_limit=limit,
                            current=(numbers, progression, args.base_unit), top=args.top,
                            progress=progress)
    except ValueError as e:   # a setting of the player's that cannot be played, amounts too fine
        print(f"{PROG}: error: {e}", file=sys.stderr)
        return 2

    print(f"{table.name} ({table.casino}), {currency}: balance {money(args.balance)}, goal "
          f"+{money(args.goal)}, loss limit {money(args.max_loss)}, straight-up limit "
          f"{money(limit, currency)}, base units {', '.join(money(u) for u in units)}")
    print(f"{len(advice.tried)} settings tried"
          + (f", {advice.skipped} too large for the exact method" if advice.skipped else ""))
    for line in ceiling_lines(advice):
        print(line)
    print("Every setting loses 1/37 of what it stakes on average (its expected result is what it "
          "stakes / 37, lost): the chance of the goal is what a setting can change.")
    print()
    print(format_advice(advice, currency))
    if not advice.suggestions:
        print("No setting plays a spin: the loss limit is below every first stake.")
    if args.plot:
        from .advice_chart import save_advice_chart

        title = (f"{table.name}, {currency}: balance {money(args.balance)}, goal "
                 f"+{money(args.goal)}, loss limit {money(args.max_loss)}")
        return write_chart(PROG, args.plot,
                           lambda name: save_advice_chart(name, advice, title, currency),
                           "Chart written to")
    return 0
