"""The demo on the terminal: the form saved as the host saves it, one play at the virtual
table with a progress line, its summary, then the goal probability and the best base unit of
the table as Orvane estimates them (and exactly, when orvane_odds is built)."""

import random
import sys

import advice_settings
import core
import figures
import odds_settings
import odds_worker
import play_report


DEFAULT_SESSION = (list(range(1, 14)), [1, 1, 2, 3, 5, 8, 13, 21])


def estimate_lines(spec, currency, base_unit, balance, goal, loss_limit, estimate_seed,
                   played=DEFAULT_SESSION):
    """Orvane's own estimates, which always simulate 13 numbers and the Fibonacci progression;
    `played` (numbers, progression as live play read them) says whether that is this play."""
    import Orvane

    try:
        import orvane_odds
    except ImportError:
        orvane_odds = None
    random.seed(estimate_seed)
    numbers, progression = played
    same = (len(numbers) == 13 or not numbers) and [float(m) for m in progression] == \
        [float(m) for m in DEFAULT_SESSION[1]]
    whose = ("the same session as yours" if same else
             "not your session: Orvane's estimates always play 13 numbers with the Fibonacci "
             "progression")
    lines = [f"Orvane's estimates for {spec.name} ({spec.casino}), balance {balance} {currency}, "
             f"goal a profit of {goal}, loss limit {loss_limit}, 13 numbers, Fibonacci, 1000 "
             f"simulated runs each ({whose}):"]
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
                 + (f"   exact: {figures.percent(exact)}" if exact is not None else ""))
    lines.append(f"  Best base unit of the table: {unit} ({best}%)"
                 + (f"   exact: {exact_best[0]} ({figures.percent(exact_best[1])})" if exact_best else ""))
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
    odds = where["odds"]
    count = len(session.numbers) or odds_settings.DEFAULT_COUNT
    read = play_report.played_setting(form)[2]
    return [
        f"Exact odds:     of your session ({count} number{'s' * (count != 1)}, progression "
        f"{play_report.progression_text(read['progression'], read['typed_steps'])}, the table's "
        f"limit of {session.straight_up_limit} {cur} per number)",
        f"  Chance of reaching the goal: {pct(odds['goal'])}; of stopping at the loss limit "
        f"{pct(odds['loss_stop'])}; at the table's limit {pct(odds['limit_stop'])}",
        f"  Expected result: {figures.signed(odds['expected_result'], cur)} per session (1/37 of the "
        f"{odds['expected_staked']:.2f} {cur} staked on average); expected spins "
        f"{odds['expected_spins']:.2f}",
        f"  {odds_settings.headline(final_balance, session.initial_balance, cur, where)}",
        f"  {odds_settings.shares_line(where)}.",
    ]


def run(args):
    """One play of the settings given on the command line; the exit status."""
    form = core.page_form(args)
    spec = args.spec
    numbers, progression, read = play_report.played_setting(form)
    # Before anything is written: live play would stop at once and still send a report.
    problem = odds_settings.first_stake_problem(odds_settings.Session(
        spec, args.currency, args.base_unit, args.balance, args.goal, args.loss_limit, numbers,
        progression))
    if problem:
        raise core.DemoError(problem)
    core.installed_page(args.page_dir)
    form_path = core.save_form(form)
    print(f"Form:           saved to {form_path}: numbers {args.numbers!r}, "
          f"progression {args.progression or '(empty: Fibonacci)'!r}")
    for warning in read["warnings"]:
        print(f"  Note: {warning}.")
    seed = core.wheel_seed(args)
    print(f"Playing at {spec.name} ({spec.casino}) in {args.currency}: base unit {args.base_unit}, "
          f"balance {args.balance}, goal a profit of {args.goal}, loss limit {args.loss_limit}"
          + ("" if args.realtime else " (virtual clock: table time runs ahead)"))
    print(f"Wheel seed: {seed} (--seed {seed} replays this play)")
    result = core.play(spec, args.currency, args.base_unit, args.balance, args.goal, args.loss_limit,
                       args.email, wheel_seed=seed, realtime=args.realtime,
                       table_break=args.table_break, progress=core.Progress(sys.stdout, args.currency))
    play_report.explain(result, form, spec, args.currency, args.base_unit, args.loss_limit)
    print("\n".join(core.summary_lines(result, args.currency)))
    if result.record:
        print("\n".join(session_odds_lines(args, form, result.record.final_balance)))
    if not args.no_estimates:
        print()
        print("\n".join(estimate_lines(spec, args.currency, args.base_unit, args.balance, args.goal,
                                       args.loss_limit, seed, (numbers, progression))))
        print(advice_settings.summary_line(spec, args.currency, args.balance, args.goal,
                                           args.loss_limit, args.advice_time_limit))
    return 1 if result.table.incidents or result.failed else 0
