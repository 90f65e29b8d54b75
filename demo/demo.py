"""The main job: the whole system on this machine, against the stand-in host in ../host.

1. The installer patches a fresh copy of our host page (host/page).
2. The strategy form is saved into form_data.txt as the host saves it.
3. Orvane_Strategy plays a live session at a virtual table, reading that form (number 0).
4. The summary: spins, hits, outcome, final balance, duration, where the chart, the record and
   the message went, and what the table's own checks found.
5. The goal probability and the best base unit for the table, as Orvane estimates them (and
   exactly, when orvane_odds is built).

The play's pauses stay in the strategy; the demo gives the process a virtual clock, so the
session (minutes at a real table) takes seconds. --realtime plays at the real pace. --serve
serves the installed page on 127.0.0.1 and plays the form submitted there instead.

This file only chooses the front end: terminal.py or serve.py, which share core.py.
"""

import os
import sys

import core
import odds_settings
import odds_worker
import serve
import stake_check
import terminal


def check_session(parser, args):
    """The command line's session as the table would take it, before anything is touched:
    every stake it may place, and its expected length (a note when that cannot be had)."""
    query = odds_settings.query_of_form(core.page_form(args), args.base_unit, args)
    try:
        session = odds_settings.read_query(query, args.spec)
    except odds_settings.SettingsProblem as problem:
        parser.error(str(problem))
    worker = odds_worker.OddsWorker(args.odds_time_limit)
    try:
        problem, note = stake_check.length_problem(worker, session, args.max_expected_spins)
    finally:
        worker.close()
    if problem:
        parser.error(f"{problem} (--max-expected-spins sets the limit)")
    if note:
        print(f"demo.py: note: {note}; it is played all the same", file=sys.stderr)


def main(argv=None):
    parser = core.build_parser()
    args = core.check_settings(parser, parser.parse_args(argv))
    if not args.serve:
        check_session(parser, args)
    if args.show_chart:
        core.Live_Graph.SHOW_WINDOW = True
    try:
        folder, lock = core.take_folder(parser)
    except core.DemoError as error:
        print(f"demo.py: error: {error}", file=sys.stderr)
        return 2
    # A page folder of each data folder's own unless one is named.
    args.page_dir = os.path.abspath(args.page_dir or os.path.join(folder, "page"))
    try:
        print(f"User data:      {folder} (APPDATA={os.environ['APPDATA']})")
        return (serve if args.serve else terminal).run(args)
    except core.DemoError as error:
        print(f"demo.py: error: {error}", file=sys.stderr)
        return 2
    finally:
        lock.release()


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        # The reader went away (`demo.py | head`): stop quietly.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.exit(1)
