"""The exact odds of one live session as ``Orvane.Orvane_Strategy`` plays it.

The settings are read as live play reads them: the chosen numbers (0 to 36, repeats dropped,
1 to 13 when none is valid), the progression extended to 300 entries by the Fibonacci rule and
its last entry repeated past the end, the stake per number ``round(base_unit * entry, 2)``,
the stake of a spin ``round(stake * count, 2)``, a hit paying ``round(36.0 * stake, 2)``, the
amounts rounded to cents, and before every spin the loss floor, the goal and the table limit
tested in that order, the floor and the goal again after it. Here the steps are worked out with
the interpreter's own arithmetic and turned into whole cents (every balance live play holds is
the float nearest a whole number of cents); its stop tests compare floats, and where a balance
meets the floor or the goal to the cent the chain in ``_orvane_odds`` takes the comparison live
play's own floats make (odds/README.md, "Exact for live play's floats").
"""

from __future__ import annotations

import math
import numbers as _numbers
from collections.abc import Iterable
from dataclasses import dataclass, field
from decimal import Decimal
from fractions import Fraction
from typing import Any, Optional, Union

from _orvane_odds import (DEFAULT_PROGRESSION, PAYOUT, POCKETS, PROGRESSION_LENGTH,
                          QUANTILE_LEVELS, ProblemTooLarge, session_chain)
from _orvane_odds import DEFAULT_NUMBERS as _DEFAULT_CHOSEN

__all__ = ["SessionOdds", "session_odds", "session_cost", "PROGRESSION_LENGTH",
           "DEFAULT_PROGRESSION"]

# The game's rules come from the extension (one definition, shared with live play):
# PROGRESSION_LENGTH entries after the Fibonacci extension, DEFAULT_PROGRESSION, POCKETS,
# QUANTILE_LEVELS. Live play pays a hit as the float product 36.0 * stake.
LIVE_PAYOUT = float(PAYOUT)
DEFAULT_NUMBERS = len(_DEFAULT_CHOSEN)  # how many numbers live play plays when none is valid
# Amounts are held in whole cents up to 10**13 in table currency: floats that size still
# tell every cent apart, and live play's sums of them round to the right cent.
MAX_AMOUNT = 10**13

OUTCOMES = ("Won", "Lost", "Tied", "Table Limit")


class ReadOnlyDict(dict):
    """A dict that refuses every change: SessionOdds's mappings, so that a frozen result stays
    as it was computed. It is still a dict (JSON, isinstance and copies see one)."""

    def _refuse(self, *args: Any, **kwargs: Any) -> None:
        raise TypeError(f"{type(self).__name__} cannot be changed")

    __setitem__ = __delitem__ = __ior__ = _refuse  # type: ignore[assignment]
    clear = pop = popitem = setdefault = update = _refuse  # type: ignore[assignment]

    def __reduce__(self) -> tuple[Any, ...]:
        return type(self), (dict(self),)

    def __reduce_ex__(self, protocol: Any) -> tuple[Any, ...]:
        return self.__reduce__()


@dataclass(frozen=True)
class SessionOdds:
    """The exact odds of one live session.

    ``goal``, ``loss_stop`` and ``limit_stop`` are the chances that the loop ends by reaching
    the goal, by the test that the next stake would break the loss limit, or by the table's
    straight-up limit (they add up to 1); ``outcomes`` gives the chance of each outcome name of
    the results record, classified from the final balance; amounts are in table currency.
    Of those three, one that can happen is never 0.0 and one beside another that can is never
    1.0: where the doubles cannot tell it from them (a goal that only hundreds of straight hits
    reach), it is the least positive float, 5e-324, or the float below 1.
    """

    goal: float
    loss_stop: float
    limit_stop: float
    outcomes: dict[str, float]   # read-only
    expected_final_balance: float
    expected_result: float
    expected_spins: float
    spins_sd: float
    expected_staked: float
    distribution: tuple[tuple[float, float], ...] = field(repr=False)
    quantiles: dict[float, float]  # read-only

    def __repr__(self) -> str:
        from .money import cents, signed   # never '-0.00' for what rounds to zero
        outcomes = ", ".join(f"{name} {cents(100 * chance)}%" for name, chance in self.outcomes.items())
        quantiles = ", ".join(f"{q:g}: {cents(value)}" for q, value in self.quantiles.items())
        return (f"SessionOdds(goal {cents(100 * self.goal)}%, loss stop {cents(100 * self.loss_stop)}%, "
                f"limit stop {cents(100 * self.limit_stop)}%; outcomes {outcomes}; "
                f"expected final balance {cents(self.expected_final_balance)} "
                f"(result {signed(self.expected_result)}); spins {cents(self.expected_spins)} "
                f"(sd {cents(self.spins_sd)}); staked {cents(self.expected_staked)}; "
                f"quantiles {quantiles}; {len(self.distribution)} final balances)")

    def to_dict(self) -> dict[str, Any]:
        """Plain JSON-ready values: string keys, the distribution as a list of pairs."""
        return {
            "goal": self.goal,
            "loss_stop": self.loss_stop,
            "limit_stop": self.limit_stop,
            "outcomes": dict(self.outcomes),
            "expected_final_balance": self.expected_final_balance,
            "expected_result": self.expected_result,
            "expected_spins": self.expected_spins,
            "spins_sd": self.spins_sd,
            "expected_staked": self.expected_staked,
            "distribution": [[balance, chance] for balance, chance in self.distribution],
            "quantiles": {f"{q:g}": value for q, value in self.quantiles.items()},
        }


# ---- reading the settings as live play reads them ----

def _amount(name: str, value: Any) -> Union[int, float]:
    """`value` as the int or float live play would hold: an int stays an int, a float (numpy's
    float64 too) is used as it is, numpy's narrower floats as the decimal they show, any other
    real number or a Decimal by float(). TypeError for a bool or a non-number, ValueError for a
    value that is not finite, ProblemTooLarge naming `name` past 10**13."""
    if isinstance(value, bool) or not isinstance(value, (_numbers.Real, Decimal)):
        raise TypeError(f"session_odds() argument '{name}' must be a real number, not "
                        f"{type(value).__name__}")
    if isinstance(value, _numbers.Integral):
        number: Union[int, float] = int(value)
    elif isinstance(value, float):
        number = float(value)
    elif type(value).__module__ == "numpy":  # float32, float16: the decimal they show
        number = float(str(value))
    else:
        try:
            number = float(value)
        except OverflowError:  # a finite Fraction past the float range
            number = math.inf
    if isinstance(number, float) and not math.isfinite(number):
        finite_source = not isinstance(value, (float, Decimal)) or (
            isinstance(value, Decimal) and value.is_finite())
        if not (finite_source and not math.isnan(number)) or type(value).__module__ == "numpy":
            raise ValueError(f"{name} must be a finite amount, got {value!r}")
    if not abs(number) <= MAX_AMOUNT:
        raise ProblemTooLarge(f"{name} {_shown(value)} is too large for the exact method: "
                              f"amounts up to 10**13 are held to the cent")
    return number


def _shown(value: Any) -> str:
    text = repr(value)
    return text if len(text) <= 40 else f"{text[:20]}...({len(text)} characters)"


def _cents(amount: Union[int, float]) -> int:
    """An amount already rounded to 2 decimals, in whole cents: the float live play holds is
    the double nearest that many cents over 100."""
    return round(Fraction(amount) * 100)


def chosen_count(numbers: Any) -> int:
    """How many numbers live play stakes on: a count, or the list as live play reads it."""
    if isinstance(numbers, bool) or isinstance(numbers, (str, bytes)):
        raise TypeError(f"session_odds() argument 'numbers' must be a count or a list of "
                        f"numbers, not {type(numbers).__name__}")
    if isinstance(numbers, _numbers.Integral):
        count = int(numbers)
        if not 1 <= count <= POCKETS:
            raise ValueError(f"numbers must be a count from 1 to {POCKETS}, got {numbers!r}")
        return count
    if not isinstance(numbers, Iterable):
        raise TypeError(f"session_odds() argument 'numbers' must be a count or a list of "
                        f"numbers, not {type(numbers).__name__}")
    # One element that int() rejects discards the whole list, as in live play.
    try:
        chosen = [int(n) for n in numbers]
    except Exception:
        return DEFAULT_NUMBERS
    kept = {n for n in chosen if 0 <= n < POCKETS}
    return len(kept) or DEFAULT_NUMBERS


def extend_progression(progression: Optional[Iterable[Any]],
                       length: int = PROGRESSION_LENGTH) -> list[float]:
    """The progression live play steps through: entries as floats (negative and NaN ones
    dropped), one entry doubled, none made 1, 1; then extended by the Fibonacci rule, each
    sum rounded to 6 decimals, to `length` entries."""
    if progression is None:
        progression = DEFAULT_PROGRESSION
    if isinstance(progression, (str, bytes)) or not isinstance(progression, Iterable):
        raise TypeError(f"session_odds() argument 'progression' must be a list of numbers or "
                        f"None, not {type(progression).__name__}")
    entries = []
    for x in progression:
        if isinstance(x, bool) or not isinstance(x, (_numbers.Real, Decimal)):
            raise TypeError(f"progression entries must be real numbers, got {x!r}")
        # numpy's narrower floats as the decimal they show, like the amounts.
        v = float(str(x)) if type(x).__module__ == "numpy" and not isinstance(x, (float, _numbers.Integral)) else float(x)
        if v >= 0.0:  # a negative or NaN entry is dropped, as live play drops it
            entries.append(v if v > 0.0 else 0.0)
    if any(math.isinf(v) for v in entries):
        raise ValueError("progression entries must be finite")
    if not entries:
        entries = [1.0, 1.0]
    if len(entries) == 1:
        entries.append(entries[0])
    while len(entries) < length:
        entries.append(round(entries[-1] + entries[-2], 6))
    return entries


def _steps(base_unit, fib, count, limit, range_cents):
    """(totals, payouts, limit step or -1, repeats last) in cents, up to the first step that
    no restart balance can play (its stake reaches the loss range) or that the limit stops."""
    totals, payouts = [], []
    cumulative = 0
    for j, entry in enumerate(fib):
        stake = round(base_unit * float(entry), 2)
        total = round(stake * count, 2)
        payout = round(LIVE_PAYOUT * stake, 2)
        if 100 * stake > range_cents:  # never played: only its size past the range matters
            t, paid = range_cents + 1, 0
        else:
            t, paid = _cents(total), _cents(payout)
        totals.append(t)
        payouts.append(paid)
        cumulative += t
        if limit is not None and not round(stake, 2) <= limit:
            return totals, payouts, j, False
        if cumulative > range_cents:
            return totals, payouts, -1, False
    return totals, payouts, -1, True


def _solve(base_unit, initial_balance, goal, max_loss, numbers=DEFAULT_NUMBERS,
           progression=None, straight_up_limit=None, method=None):
    """(initial balance in cents, the chain's raw figures): the arguments checked and read as
    live play reads them, the steps in cents, the chain solved (by `method`, or the cheapest
    one that solves it)."""
    base_unit = _amount("base_unit", base_unit)
    if not base_unit > 0:
        raise ValueError(f"base_unit must be above 0, got {base_unit!r}")
    initial_balance = _amount("initial_balance", initial_balance)
    goal = _amount("goal", goal)
    max_loss = _amount("max_loss", max_loss)
    if straight_up_limit is not None:
        straight_up_limit = _amount("straight_up_limit", straight_up_limit)
        if not straight_up_limit > 0:
            raise ValueError(f"straight_up_limit must be above 0, got {straight_up_limit!r}")
    count = chosen_count(numbers)
    fib = extend_progression(progression)
    # Live play refuses a progression whose last stake rounds to 0: it would never end.
    if not round(base_unit * fib[-1], 2) > 0:
        raise ValueError(f"progression: the stake per number never rises above 0 with base_unit "
                         f"{base_unit!r} (its last entry is {fib[-1]!r})")

    # Live play's own values: the amounts rounded to 2 decimals, and the two sides of its stop
    # tests as it computes them (floats, or ints when both amounts are ints).
    start_value = round(initial_balance, 2)
    floor_value = start_value - round(max_loss, 2)
    target_value = start_value + round(goal, 2)
    start = _cents(start_value)
    goal_c = _cents(round(goal, 2))
    loss_c = _cents(round(max_loss, 2))
    # The restart balances lie within a cent of the floor and the higher of the start and the
    # goal (the float tests can move either by one), so two cents more than the range bound
    # every stake played. A goal below 0 leaves the start in the range: its first stake is
    # still tested against the floor first.
    range_c = max(max(goal_c, 0) + loss_c, 0) + 2
    totals, payouts, limit_step, repeats = _steps(base_unit, fib, count, straight_up_limit, range_c)
    first_total = totals[0] / 100
    if (count == POCKETS and totals[0] == 0 and not start_value - first_total < floor_value
            and not start_value >= target_value):
        raise ValueError(f"progression: with all 37 numbers chosen every spin hits and restarts "
                         f"the progression, and its first stake per number rounds to 0 with "
                         f"base_unit {base_unit!r}: the session would never end")
    raw = session_chain(totals, payouts, limit_step, repeats, start, goal_c, loss_c, count,
                        method, float(floor_value), float(target_value))

    return start, raw


def session_cost(base_unit: float, initial_balance: float, goal: float, max_loss: float,
                 numbers: Union[int, Iterable[Any]] = DEFAULT_NUMBERS,
                 progression: Optional[Iterable[Any]] = None,
                 straight_up_limit: Optional[float] = None) -> float:
    """About how many seconds ``session_odds`` with these settings takes here, worked out
    from the size of its chain before any of the solving (0.0 for a session that stops before
    its first spin, inf for one it refuses as too large). Errors as session_odds."""
    try:
        _, raw = _solve(base_unit, initial_balance, goal, max_loss, numbers, progression,
                        straight_up_limit, method="plan")
    except ProblemTooLarge:
        return math.inf
    return raw["estimate"]


def session_odds(base_unit: float, initial_balance: float, goal: float, max_loss: float,
                 numbers: Union[int, Iterable[Any]] = DEFAULT_NUMBERS,
                 progression: Optional[Iterable[Any]] = None,
                 straight_up_limit: Optional[float] = None) -> SessionOdds:
    """The exact odds of one live session of ``Orvane_Strategy`` with these settings.

    `numbers` is a count (1 to 37) or the list of chosen numbers, read as live play reads it;
    `progression` the player's list of multipliers (None or empty: the Fibonacci default);
    `straight_up_limit` the table's limit on one number's stake (None: no limit). A winning
    number is uniform on 0 to 36. Raises ProblemTooLarge past the exact method's limits.
    """
    start, raw = _solve(base_unit, initial_balance, goal, max_loss, numbers, progression,
                        straight_up_limit)
    result = raw["result"]
    return SessionOdds(
        goal=raw["goal"],
        loss_stop=raw["loss_stop"],
        limit_stop=raw["limit_stop"],
        outcomes=ReadOnlyDict({"Won": raw["won"], "Lost": raw["lost"], "Tied": raw["tied"],
                                   "Table Limit": raw["table_limit"]}),
        expected_final_balance=start / 100 + result,
        expected_result=result,
        expected_spins=raw["spins"],
        spins_sd=raw["spins_sd"],
        expected_staked=raw["staked"],
        distribution=tuple((b / 100, p) for b, p in zip(raw["balances"], raw["chances"])),
        quantiles=ReadOnlyDict({q: v / 100 for q, v in zip(QUANTILE_LEVELS, raw["quantiles"])}),
    )
