"""Whether the table can take every stake a session may place, worked out before its first bet.

Live play steps through its progression (extended to 300 entries, the last one repeated) on a
run of misses, each stake per number `round(base_unit * entry, 2)`. A run of misses goes on
until the table's straight-up limit stops it, or the next stake would take the balance below
the loss floor; the balance before a bet is always below the goal, so no run can lose more
than the goal and the loss limit together (less a cent). Every stake up to there can be
played, and each must be a whole number of the table's smallest chip: a stake the chips
cannot make is placed as nothing while the strategy takes it off the balance.

A session that would take far more spins than a sitting has is refused too, on the expected
number of spins of its exact odds."""

import odds_worker
import virtual_table
from orvane_odds.session import extend_progression

MAX_EXPECTED_SPINS = 2000     # at the virtual table's pace, about 15 hours


def stakes_problem(spec, currency, base_unit, goal, max_loss, count, progression):
    """Why the table cannot take this session's stakes, or None. `progression` as live play
    reads it (empty: the default), `count` the numbers it stakes on."""
    chips = spec.chips[currency]
    smallest = min(virtual_table.to_cents(c) for c in chips)
    limit = spec.limits[currency][0]
    room = virtual_table.to_cents(goal) + virtual_table.to_cents(max_loss) - 1
    try:
        entries = extend_progression(list(progression) or None)
    except (TypeError, ValueError, OverflowError):
        return "Progression: every multiplier must be a finite number (like 1, 2 or 2.5)"
    lost, any_stake = 0, False
    for step, entry in enumerate(entries):
        try:
            stake = round(base_unit * entry, 2)
            total = virtual_table.to_cents(round(stake * count, 2))
            cents = virtual_table.to_cents(stake)
        except (ValueError, OverflowError):
            return (f"Progression: step {step + 1} ({entry:g}) gives a stake no table can "
                    "take")
        if not stake <= limit:
            break                     # the table's limit ends the run here
        lost += total
        if lost > room:
            break                     # the loss floor ends it before this stake
        if cents % smallest:
            return (f"The stake per number at step {step + 1} of the progression, "
                    f"{base_unit} times {entry:g} = {stake:.2f} {currency}, cannot be made with "
                    f"the chips of {spec.name!r} (the smallest is "
                    f"{virtual_table.show(smallest)} {currency}): the table would place "
                    "nothing while the balance lost the stake. Choose multipliers that give "
                    f"whole {virtual_table.show(smallest)} stakes, or another base unit "
                    f"({', '.join(str(b) for b in spec.base_units[currency])}).")
        any_stake = any_stake or cents > 0
    if not any_stake:
        return (f"Progression: the stake per number never rises above 0 with base unit "
                f"{base_unit} and this progression (every stake that could be played rounds to "
                "0.00): the session would never bet. Choose larger multipliers.")
    return None


def spins_problem(expected_spins, spec, limit=MAX_EXPECTED_SPINS):
    """Why a session of `expected_spins` at the table `spec` is too long to be played here,
    or None."""
    if limit and expected_spins > limit:
        return (f"This session would take {expected_spins:,.0f} spins on average (more than "
                f"{limit:,}, about {expected_spins * spec.period / 3600:,.0f} hours of table "
                "time): choose "
                "a larger base unit or multipliers, fewer numbers, or a nearer goal or loss "
                "limit.")
    return None


def length_problem(worker, session, limit=MAX_EXPECTED_SPINS):
    """(problem, note) for a session (odds_settings.Session) about to be played: why it is too
    long, or a note that its length could not be worked out (it is played all the same)."""
    try:
        odds = worker.compute(session.odds_kwargs())
    except odds_worker.OddsUnavailable as why:
        return None, f"the expected length of this session could not be worked out ({why})"
    return spins_problem(odds["expected_spins"], session.spec, limit), None
