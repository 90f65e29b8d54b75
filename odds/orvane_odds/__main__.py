"""python -m orvane_odds: the exact chance, the 1000-run estimate with its interval and the
expected spins for a list of base units; then the session as live play plays it (the numbers,
the progression, the table limit): which stop ends it, its expected result and final balance;
--plot FILE.png draws the chart. python -m orvane_odds grid: the session odds over goal x loss
limit (python -m orvane_odds grid --help). python -m orvane_odds advise: the settings with the
best chance of the goal at a virtual table (python -m orvane_odds advise --help)."""

import argparse
import random
import sys

from . import best_base_unit, format_table, odds_table
from .cli_args import (add_session_options, amount, amounts, png_file, positive_amount,
                       session_setting, write_chart)
from .session_table import (best_session_row, describe_setup, format_session_table,
                            house_share_line, session_rows)
from .money import money, percent
from .table import orvane_estimate

DEFAULT_UNITS = "0.1,0.2,0.5,1,2,5,10,25"
MODEL = "13 numbers with the Fibonacci progression and no table limit"


def parse(argv):
    p = argparse.ArgumentParser(prog="python -m orvane_odds", description=__doc__)
    p.add_argument("--base-units", type=amounts, default=amounts(DEFAULT_UNITS),
                   help=f"comma-separated base units (default {DEFAULT_UNITS})")
    p.add_argument("--balance", type=amount, default=500, help="initial balance (default 500)")
    p.add_argument("--goal", type=amount, default=100, help="goal, the profit to reach (default 100)")
    p.add_argument("--max-loss", type=amount, default=400, help="loss limit (default 400)")
    p.add_argument("--seed", type=int, help="seed of the random generator behind the estimates")
    p.add_argument("--no-estimate", action="store_true", help="exact figures only")
    add_session_options(p, "13 numbers",
                        "the table's straight-up limit on one number's stake (default: none)")
    p.add_argument("--distribution-unit", type=positive_amount, metavar="BASE_UNIT",
                   help="the base unit whose final-balance distribution --plot draws (one of "
                   "--base-units; default: the one with the best chance for the session)")
    p.add_argument("--plot", metavar="FILE.png", type=png_file, help="also draw the chart into this file")
    args = p.parse_args(argv)
    if args.distribution_unit is not None and args.distribution_unit not in args.base_units:
        p.error(f"argument --distribution-unit: {args.distribution_unit} is not one of "
                f"--base-units {','.join(map(str, args.base_units))}")
    return args


def main(argv=None):
    argv = sys.argv[1:] if argv is None else list(argv)
    if argv[:1] == ["grid"]:
        from .grid_command import main as grid_main

        return grid_main(argv[1:])
    if argv[:1] == ["advise"]:
        from .advise_command import main as advise_main

        return advise_main(argv[1:])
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
    numbers, progression = session_setting(args)
    try:
        rows = odds_table(units, balance, goal, loss, estimate=estimate)
        best, chance = best_base_unit(units, balance, goal, loss)
        played = session_rows(units, balance, goal, loss, numbers, progression, args.limit)
    except ValueError as e:  # a base unit not above 0, an amount not finite, too large
        print(f"python -m orvane_odds: error: {e}", file=sys.stderr)
        return 2
    setup = describe_setup(numbers, progression, args.limit, typed_numbers=args.numbers)
    print(f"Orvane's estimates, which always play {MODEL}: balance {money(balance)}, goal a "
          f"profit of {money(goal)}, loss limit {money(loss)}")
    print(format_table(rows))
    if chance > 0:
        print(f"Best base unit for {MODEL} by the exact chance: {best} ({percent(chance)})")
    else:     # every one is 0.00%: naming the first as "best" would say nothing true
        print(f"Best base unit for {MODEL}: none, no base unit gives the goal a chance")
    print()
    print(f"Your session, as live play plays it: {setup}")
    print(format_session_table(played))
    top = best_session_row(played)
    if top is not None:
        print(f"Best base unit for your session: {top.base_unit} ({percent(top.odds.goal)}); "
              f"{house_share_line(top.odds)}")
    else:
        print("Best base unit for your session: none, no base unit gives the goal a chance")
    if args.plot:
        from .chart import Session, save_chart

        shown = top if args.distribution_unit is None else \
            next(r for r in played if r.base_unit == args.distribution_unit)
        session = None if shown is None or shown.odds is None else Session(played, shown, setup)
        return write_chart("python -m orvane_odds", args.plot,
                           lambda name: save_chart(name, rows, balance, goal, loss, session=session),
                           "Chart written to")
    return 0


if __name__ == "__main__":
    sys.exit(main())
