"""The demo on the terminal: the form saved as the host saves it, one play at the virtual
table with a progress line, its summary, then the goal probability and the best base unit of
the table as Orvane estimates them (and exactly, when orvane_odds is built)."""

import random
import sys

import core
import figures
import odds_settings
import odds_worker


def estimate_lines(spec, currency, base_unit, balance, goal, loss_limit, estimate_seed):
    import Orvane

    try:
        import orvane_odds
    except ImportError:
        orvane_odds = None
    random.seed(estimate_seed)
    lines = [f"Estimates for {spec.name} ({spec.casino}), balance {balance}, goal +{goal}, loss "
             f"limit {loss_limit} (13 numbers, Fibonacci, 1000 simulated runs each):"]
    chance = Orvane.Orvane_Percentage(base_unit, balance, goal, loss_limit, "demo", False)
    unit, best = Orvane.Orvane_Optimal_Base_Unit(spec.casino, spec.name, currency, balance, goal,
                                                 loss_limit, "demo")
    exact = exact_best = interval = None
    if orvane_odds is not None:
        interval_of = getattr(orvane_odds, "estimate_interval", None)
        interval = interval_of(chance) if interval_of else None
        try:
            exact = orvane_odds.goal_probability(base_unit, balance, goal, loss_limit)
            exact_best = orvane_odds.best_base_unit(core.Rotanda.get_base_units(spec.casino, spec.name, currency),
                                                    balance, goal, loss_limit)
        except ValueError as error:  # a problem too large for the exact method, say so
            lines.append(f"  (exact odds not available for these settings: {error})")
    lines.append(f"  Chance of reaching the goal with base unit {base_unit}: {chance}%"
                 + (f" (95% interval {interval[0]:.1f} to {interval[1]:.1f})" if interval else "")
                 + (f"   exact: {100 * exact:.2f}%" if exact is not None else ""))
    lines.append(f"  Best base unit of the table: {unit} ({best}%)"
                 + (f"   exact: {exact_best[0]} ({100 * exact_best[1]:.2f}%)" if exact_best else ""))
    return lines


def session_odds_lines(args, form, final_balance):
    """The exact odds of the session just played (its numbers, its progression, the table's
    straight-up limit) and where its final balance falls among them."""
    worker = odds_worker.OddsWorker(args.odds_time_limit)
    try:
        session, where = odds_settings.landing_of_play(
            worker, form, args.spec, args.currency, args.base_unit, args.balance, args.goal,
            args.loss_limit, final_balance)
    except (odds_settings.SettingsProblem, odds_worker.OddsUnavailable) as why:
        return [f"Exact odds:     not available for this session: {why}"]
    finally:
        worker.close()
    cur, pct = args.currency, figures.percent
    odds, progression = where["odds"], session.progression
    count = len(session.numbers) or 13
    return [
        f"Exact odds:     of this session ({count} numbers, progression "
        f"{', '.join(f'{m:g}' for m in progression[:8])}{', ...' if len(progression) > 8 else ''}, "
        f"the table's straight-up limit of {session.straight_up_limit} {cur})",
        f"  Chance of reaching the goal: {pct(odds['goal'])}; stops at the loss limit "
        f"{pct(odds['loss_stop'])}, at the table's limit {pct(odds['limit_stop'])}",
        f"  Expected result: {odds['expected_result']:+.2f} {cur} per session (1/37 of the "
        f"{odds['expected_staked']:.2f} {cur} staked on average); expected spins "
        f"{odds['expected_spins']:.2f}",
        f"  This session: final balance {final_balance:.2f} {cur}; {pct(where['at_most'])} "
        f"of sessions end at or below it, {pct(where['at_least'])} at or above it",
    ]


def run(args):
    """One play of the settings given on the command line; the exit status."""
    core.installed_page(args.page_dir)
    form = core.page_form(args)
    form_path = core.save_form(form)
    print(f"Form:           saved to {form_path}: numbers {args.numbers!r}, "
          f"progression {args.progression or '(empty: Fibonacci)'!r}")
    spec = args.spec
    print(f"Playing at {spec.name} ({spec.casino}) in {args.currency}: base unit {args.base_unit}, "
          f"balance {args.balance}, goal +{args.goal}, loss limit {args.loss_limit}"
          + ("" if args.realtime else " (virtual clock: table time runs ahead)"))
    result = core.play(spec, args.currency, args.base_unit, args.balance, args.goal, args.loss_limit,
                       args.email, wheel_seed=args.seed, realtime=args.realtime,
                       table_break=args.table_break, progress=core.Progress(sys.stdout, args.currency))
    print("\n".join(core.summary_lines(result, args.currency)))
    if result.record:
        print("\n".join(session_odds_lines(args, form, result.record.final_balance)))
    if not args.no_estimates:
        print()
        print("\n".join(estimate_lines(spec, args.currency, args.base_unit, args.balance, args.goal,
                                       args.loss_limit, args.seed)))
    return 1 if result.table.incidents or result.failed else 0
