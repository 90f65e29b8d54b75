"""python -m orvane_odds grid: the exact session odds over goal x loss limit at one virtual
table, for one base unit, balance, choice of numbers and progression; the best settings on the
terminal and, with --plot FILE.png, heatmaps of the chance of the goal and of the expected
result with the best cells marked."""

from __future__ import annotations

import argparse
import contextlib
import sys
import time
from typing import Any, Optional

import numpy as np

from . import virtual_tables
from .cli_args import (table_of, add_session_options, amount_range, percentage, png_file, positive_amount,
                       session_setting, steps, write_chart)
from .grid import OddsGrid, grid_axis, odds_grid
from .money import money, percent, signed
from .session_table import describe_setup

PROG = "python -m orvane_odds grid"
PROGRESS_DELAY = 1.0   # seconds before the progress bar shows: short grids print none
STEPS = 40


def parse(argv: list[str]) -> argparse.Namespace:
    names = [t.name for t in virtual_tables.TABLES]
    p = argparse.ArgumentParser(prog=PROG, description=__doc__)
    p.add_argument("--table", choices=names, default=virtual_tables.DEFAULT_TABLE,
                   help=f"the virtual table (default {virtual_tables.DEFAULT_TABLE!r})")
    p.add_argument("--currency", help="the table's currency (default: its first)")
    p.add_argument("--base-unit", type=positive_amount, default=virtual_tables.DEFAULT_BASE_UNIT,
                   help="the stake on each number at the first step of the progression "
                   f"(default {virtual_tables.DEFAULT_BASE_UNIT})")
    p.add_argument("--balance", type=positive_amount, default=virtual_tables.DEFAULT_BALANCE,
                   help=f"initial balance (default {virtual_tables.DEFAULT_BALANCE})")
    add_session_options(p, "13 numbers, 1 to 13",
                        "the straight-up limit per number ('none' for no limit; default: the "
                        "table's own in its currency)", limit_default=argparse.SUPPRESS)
    p.add_argument("--goals", type=amount_range, metavar="LOW:HIGH",
                   help="the range of goals (default: 1/STEPS of the balance to the balance)")
    p.add_argument("--losses", type=amount_range, metavar="LOW:HIGH",
                   help="the range of loss limits, at most the balance (default: 1/STEPS of the "
                   "balance to the balance)")
    p.add_argument("--steps", type=steps, default=STEPS,
                   help=f"goals and loss limits in each range (default {STEPS}, a "
                   f"{STEPS} x {STEPS} grid)")
    p.add_argument("--min-chance", type=percentage, default=0.5, metavar="PERCENT",
                   help="the best price is the least expected loss among the settings with at "
                   "least this chance of the goal (default 50)")
    p.add_argument("--plot", metavar="FILE.png", type=png_file,
                   help="draw the two heatmaps into this file")
    args = p.parse_args(argv)

    table = table_of(p, args)
    if not hasattr(args, "limit"):
        args.limit = table.straight_up[args.currency]
    args.spec = table
    whole = (args.balance / args.steps, args.balance)
    goals, losses = args.goals or whole, args.losses or whole
    try:
        args.goal_values = grid_axis(goals[0], goals[1], args.steps)
        args.loss_values = grid_axis(losses[0], losses[1], args.steps)
    except ValueError as e:
        p.error(f"argument --goals/--losses: {e}")
    if args.loss_values[-1] > args.balance:
        p.error(f"argument --losses: a loss limit above the balance {args.balance} cannot be "
                "played: the table takes no stake the player does not have")
    return args


def progress_bar(cells: int) -> Any:
    """A context holding tqdm's bar on stderr, shown once the grid has taken PROGRESS_DELAY
    seconds; holding None, with a note, where tqdm is not installed."""
    try:
        from tqdm import tqdm  # type: ignore[import-untyped]
    except ImportError:
        print("note: no progress bar: tqdm is not installed (pip install tqdm)", file=sys.stderr)
        return contextlib.nullcontext(None)
    return tqdm(total=cells, desc="settings", unit="setting", delay=PROGRESS_DELAY,
                file=sys.stderr, leave=False)


def describe_cell(grid: OddsGrid, cell: Optional[tuple[int, int]], currency: str,
                  none: str = "none") -> str:
    """'goal +100, loss limit 400 (you risk 400 EUR to win 100 EUR): chance 71.12%, expected
    result -9.74 EUR per session, 13.1 spins': a setting with its chance and its price."""
    if cell is None:
        return none
    goal, loss = grid.setting(cell)
    return (f"goal +{money(goal)}, loss limit {money(loss)} (you risk {money(loss, currency)} to "
            f"win {money(goal, currency)}): chance {percent(grid.goal[cell])}, expected result "
            f"{signed(grid.expected_result[cell], currency)} per session, "
            f"{grid.expected_spins[cell]:.1f} spins")


def highest_chance(grid: OddsGrid) -> float:
    with np.errstate(invalid="ignore"):
        finite = grid.goal[np.isfinite(grid.goal)]
    return float(finite.max()) if finite.size else 0.0


def main(argv: list[str]) -> int:
    args = parse(argv)
    numbers, progression = session_setting(args)
    table, currency = args.spec, args.currency
    setup = describe_setup(numbers, progression, args.limit, typed_numbers=args.numbers,
                           currency=currency)
    offered = table.base_units[currency]
    if args.base_unit not in offered:
        print(f"note: {table.name} offers the base units {', '.join(map(str, offered))} in "
              f"{currency}; the grid is drawn for {args.base_unit} all the same", file=sys.stderr)

    cells = len(args.goal_values) * len(args.loss_values)
    started = time.perf_counter()
    try:
        with progress_bar(cells) as bar:
            grid = odds_grid(args.base_unit, args.balance, args.goal_values, args.loss_values,
                             numbers=numbers, progression=progression,
                             straight_up_limit=args.limit,
                             progress=None if bar is None else bar.update)
    except ValueError as e:  # a progression whose stakes stay at 0, an amount too fine
        print(f"{PROG}: error: {e}", file=sys.stderr)
        return 2
    took = time.perf_counter() - started

    where = (f"{table.name} ({table.casino}): base unit {money(args.base_unit, currency)}, "
             f"balance {money(args.balance, currency)}")
    print(f"{where}: {setup}")
    g, losses = args.goal_values, args.loss_values
    print(f"{len(g)} goals from {money(g[0])} to {money(g[-1])} x {len(losses)} loss limits "
          f"from {money(losses[0])} to {money(losses[-1], currency)}: {cells} settings in "
          f"{took:.2f} s")
    if grid.too_large:
        print(f"{grid.too_large} settings are too large for the exact method (grey)")
    print(f"Best chance: {describe_cell(grid, grid.best_chance(), currency, 'none: no setting of the grid has a chance of the goal above 0')}")
    print(f"Best price (least expected loss with at least a {100 * args.min_chance:g}% chance): "
          + describe_cell(grid, grid.least_loss(args.min_chance), currency,
                          f"none: no setting of the grid reaches a {100 * args.min_chance:g}% "
                          f"chance of the goal (the highest is {percent(highest_chance(grid))}); "
                          "give a lower --min-chance or other --goals and --losses"))
    if args.plot:
        from .grid_chart import save_grid_chart

        return write_chart(PROG, args.plot,
                           lambda name: save_grid_chart(name, grid, f"{where}\n{setup}", currency,
                                                       args.min_chance),
                           "Heatmaps written to")
    return 0
