"""Why a play stopped, in the player's words, and what its outcome label means.

Live play records only an outcome label worked out from the final balance ("Table Limit" for
every stop other than the goal or a fall below the loss floor, so also for the player's own
loss limit). The stop itself is worked out here from the final state, as live play's stop
tests would see it at the next pass: the final balance, the step the progression had reached
(back to its start after each hit, one on after each miss) and the stake that step asks for.
"""

import dataclasses

from orvane_odds.session import PROGRESSION_LENGTH, extend_progression
# How many numbers live play plays when the form gives none (1 to 13).
from orvane_odds.session import DEFAULT_NUMBERS as DEFAULT_COUNT

MEANINGS = {
    "Won": "the goal was reached",
    "Lost": "the balance fell below the loss limit",
    "Tied": "the play stopped with the balance back at its start",
    "Table Limit": ("the record's name for every stop other than the goal or a fall below "
                    "the loss limit, your own loss limit included: \"Stopped by\" says which"),
}


@dataclasses.dataclass(frozen=True)
class FinalState:
    initial_balance: float    # as live play rounded them
    goal: float
    max_loss: float
    final_balance: float
    base_unit: float
    numbers: int              # how many numbers were played
    progression: list         # as read from the form (None: the default)
    hits: list                # one truth value per spin with a stake, in order
    straight_up_limit: float  # the table's limit on one number's stake, or None


def next_stake(state):
    """(stake per number, total stake) that the next pass would play."""
    fib = extend_progression(state.progression, PROGRESSION_LENGTH)
    step = 0
    for hit in state.hits:
        step = 0 if hit else step + 1
    entry = fib[min(step, len(fib) - 1)]
    per_number = round(state.base_unit * float(entry), 2)
    return per_number, round(per_number * state.numbers, 2)


def _money(value, currency):
    return f"{value:.2f} {currency}"


def stopped_by(state, currency):
    """'the goal', 'the loss limit (the next stake, X EUR, would have taken the balance below
    Y EUR)', 'the table's limit (a stake per number of X over its Y)', or None where no stop
    test holds for this state (a play that did not end by one)."""
    start, final = state.initial_balance, state.final_balance
    floor = round(start - state.max_loss, 2)
    reached = final >= start + state.goal
    if final < floor:
        return f"a fall below the loss limit ({_money(floor, currency)})"
    if state.hits and reached:
        return "the goal"             # the test after a spin
    per_number, total = next_stake(state)
    # Before a stake, in live play's order: the floor, the goal, the table's limit.
    if final - total < floor:
        return (f"the loss limit (the next stake, {_money(total, currency)}, would have taken "
                f"the balance below {_money(floor, currency)})")
    if reached:
        return "the goal"
    limit = state.straight_up_limit
    if limit is not None and per_number > limit:
        return (f"the table's limit (a stake per number of {_money(per_number, currency)} over "
                f"its {_money(limit, currency)})")
    return None


def meaning(outcome):
    """What an outcome label says, or None for one we do not know."""
    return MEANINGS.get(outcome)


def of_play(result, numbers, progression, base_unit, max_loss, straight_up_limit):
    """The FinalState of a played session (core.PlayResult with a record), the numbers and the
    progression as live play read them from the form; None without a record."""
    record = result.record
    if not record:
        return None
    return FinalState(initial_balance=record.initial_balance, goal=record.goal, max_loss=round(max_loss, 2),
                      final_balance=record.final_balance, base_unit=base_unit,
                      numbers=len(numbers) or DEFAULT_COUNT, progression=progression or None,
                      hits=[spin.hit for spin in result.table.spins],
                      straight_up_limit=straight_up_limit)
