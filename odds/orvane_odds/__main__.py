"""python -m orvane_odds: the exact chance, the 1000-run estimate with its interval and the
expected spins for a list of base units; --plot FILE.png draws the chart."""

import argparse
import os
import random
import sys

from . import best_base_unit, format_table, odds_table
from .table import orvane_estimate

DEFAULT_UNITS = "0.1,0.2,0.5,1,2,5,10,25"


def amount(text):
    """An amount as typed: an int stays an int (a run with int amounts computes in ints)."""
    try:
        return int(text)
    except ValueError:
        return float(text)


def amounts(text):
    values = [amount(part) for part in text.split(",") if part.strip()]
    if not values:
        raise argparse.ArgumentTypeError("no base unit given")
    return values


def png_file(text):
    """A PNG file to write: its name ends in .png and its folder exists."""
    if not text.lower().endswith(".png"):
        raise argparse.ArgumentTypeError(f"{text!r} does not end in .png: the chart is a PNG image")
    folder = os.path.dirname(os.path.abspath(text))
    if not os.path.isdir(folder):
        raise argparse.ArgumentTypeError(f"{text!r}: the folder {folder} does not exist")
    return text


def parse(argv):
    p = argparse.ArgumentParser(prog="python -m orvane_odds", description=__doc__)
    p.add_argument("--base-units", type=amounts, default=amounts(DEFAULT_UNITS),
                   help=f"comma-separated base units (default {DEFAULT_UNITS})")
    p.add_argument("--balance", type=amount, default=500, help="initial balance (default 500)")
    p.add_argument("--goal", type=amount, default=100, help="goal, the profit to reach (default 100)")
    p.add_argument("--max-loss", type=amount, default=400, help="loss limit (default 400)")
    p.add_argument("--seed", type=int, help="seed of the random generator behind the estimates")
    p.add_argument("--no-estimate", action="store_true", help="exact figures only")
    p.add_argument("--plot", metavar="FILE.png", type=png_file, help="also draw the chart into this file")
    return p.parse_args(argv)


def main(argv=None):
    args = parse(argv)
    estimate = None if args.no_estimate else orvane_estimate
    if estimate is not None:
        try:
            import Orvane  # noqa: F401
        except ImportError as e:
            print(f"no estimates: the Orvane module does not load ({e}); it needs the host "
                  "modules on the path", file=sys.stderr)
            estimate = None
    if args.seed is not None:
        random.seed(args.seed)

    units, balance, goal, loss = args.base_units, args.balance, args.goal, args.max_loss
    try:
        rows = odds_table(units, balance, goal, loss, estimate=estimate)
        best, chance = best_base_unit(units, balance, goal, loss)
    except ValueError as e:  # a base unit not above 0, an amount not finite, too large
        print(f"python -m orvane_odds: error: {e}", file=sys.stderr)
        return 2
    print(f"Balance {balance}, goal +{goal}, loss limit {loss}")
    print(format_table(rows))
    print(f"Best base unit by the exact chance: {best} ({100 * chance:.2f}%)")
    if args.plot:
        from .chart import save_chart

        try:
            save_chart(args.plot, rows, balance, goal, loss)
        except OSError as e:
            print(f"python -m orvane_odds: error: the chart cannot be written to {args.plot}: "
                  f"{e.strerror or e}", file=sys.stderr)
            return 2
        print(f"Chart written to {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
