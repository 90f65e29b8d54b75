"""The ceiling: the greatest chance of reaching the goal that a straight-up system can have.

The systems are every way of playing straight-up bets in whole chips with the same stake on
each chosen number: on each spin any count K of numbers (1 to 36) and any whole number of
chips per number, both free to change on every spin and to depend on the whole history, no
stake per number over the table's straight-up limit, and never a total stake that would take
the balance below the floor (``initial_balance - max_loss``), as live play's loss stop rules.
The goal is reached when the balance is at least ``initial_balance + goal``. Orvane's own
settings whose stakes are whole chips of ``chip`` are such systems, so none of them can do
better than ``best``; none at all, whatever its stakes, can beat the bound for equal
straight-up stakes (``upper`` beyond the exact size, below); and no betting system of any kind
(any bets, unequal stakes, any chip, any limit) can beat ``bound``.

The chance of the goal is the figure: every system loses 1/37 of what it stakes on average,
so the expected result of any of them is ``-expected_staked / 37`` and no system can make it
positive; what a system can change is how likely the goal is before the loss limit stops it.
The solve is in ``_orvane_odds`` (odds/ceiling_solve.cpp); odds/README.md gives the method
and the proof of the bound.
"""

from __future__ import annotations

import decimal
import math
import numbers as _numbers
from dataclasses import asdict, dataclass
from fractions import Fraction
from typing import Any, Optional

from _orvane_odds import ceiling_solve

__all__ = ["Ceiling", "ceiling"]

# Above this many chips from the floor to the goal the optimum is solved on a coarser chip.
EXACT_CHIPS = 20_000


@dataclass(frozen=True)
class Ceiling:
    """The greatest chance of reaching the goal over every equal-stake straight-up system.

    ``best`` is that chance where ``exact`` is true (then ``lower == best == upper``); beyond
    about 20,000 chips from the floor to the goal the optimum is solved on a coarser chip
    (``solved_chip``), whose systems can all be played in the real chips: ``lower`` (and
    ``best``) is then that optimum, a chance some system reaches (or bold play's on the real
    chip where that is higher: ``lower_is_bold_play``), and ``upper`` a proven bound on the
    real optimum (``1 - (1 - f) ** (ln(37/36) / ln(36/35))``, which holds for every system of
    equal straight-up stakes, and is a little below ``bound``). ``bound`` holds for every betting system of any kind.
    ``bold_play`` is the chance of bold play on the real chip. ``expected_result``,
    ``expected_staked`` (table currency) and ``expected_spins`` are those of the system
    behind ``lower``, ``first_bet`` its first spin (numbers, stake per number; None when nothing
    can be staked or the goal is already reached). ``chips`` counts the real chips from the
    floor to the goal; ``residual`` is the Bellman residual that certifies the optimum, and
    ``iterations`` the policy improvements after bold play.
    """

    best: float
    lower: float
    upper: float
    exact: bool
    bound: float
    bold_play: float
    expected_result: float
    expected_staked: float
    expected_spins: float
    first_bet: Optional[tuple[int, float]]
    chip: float
    solved_chip: float
    lower_is_bold_play: bool
    chips: int
    residual: float
    iterations: int

    def to_dict(self) -> dict[str, Any]:
        """Plain JSON-ready values (the first bet as a list, or None)."""
        out = asdict(self)
        out["first_bet"] = list(self.first_bet) if self.first_bet is not None else None
        return out


def _amount(name: str, value: Any) -> Fraction:
    """`value` as the exact decimal it shows (0.1 is one tenth), or TypeError / ValueError
    naming `name`."""
    if isinstance(value, bool) or not isinstance(value, (_numbers.Real, decimal.Decimal)):
        raise TypeError(f"ceiling() argument '{name}' must be a real number, not "
                        f"{type(value).__name__}")
    if isinstance(value, decimal.Decimal):
        if not value.is_finite():
            raise ValueError(f"{name} must be a finite amount, got {value!r}")
        exact = Fraction(value)
    elif isinstance(value, _numbers.Rational):
        exact = Fraction(int(value.numerator), int(value.denominator))
    else:
        as_float = float(value)
        if not math.isfinite(as_float):
            raise ValueError(f"{name} must be a finite amount, got {value!r}")
        exact = Fraction(float.__repr__(as_float))
    if exact < 0:
        raise ValueError(f"{name} must not be negative, got {value!r}")
    return exact


def _whole_chips(name: str, value: Any, amount: Fraction, chip: Fraction, chip_shown: Any) -> int:
    chips = amount / chip
    if chips.denominator != 1:
        raise ValueError(f"{name} {value!r} is not a whole number of chips of {chip_shown!r}")
    return int(chips)


def _solve_chips(goal: int, max_loss: int, limit: Optional[int] = None,
                 exact_chips: int = EXACT_CHIPS, vectors: bool = True) -> dict[str, Any]:
    """The raw solve in chips: with `vectors`, each distance's value ("values") and optimal
    move ("numbers", "stakes") of the problem solved, by distance from the floor."""
    return ceiling_solve(goal, max_loss, limit, exact_chips, vectors, None, None)


def _ceiling(initial_balance: Any, goal: Any, max_loss: Any, chip: Any,
             straight_up_limit: Any, exact_chips: int, round_to_chips: bool = False) -> Ceiling:
    _amount("initial_balance", initial_balance)  # it moves the floor and the goal alike
    chip_x = _amount("chip", chip)
    if chip_x == 0:
        raise ValueError(f"chip must be above 0, got {chip!r}")
    goal_x, loss_x = _amount("goal", goal), _amount("max_loss", max_loss)
    bound_goal = bound_loss = None
    if round_to_chips:
        # A system in chips moves the balance by whole chips: it reaches the goal at the first
        # whole chip at or above it, and keeps to the loss limit within the whole chips below
        # it. The bound is of the amounts themselves: finer stakes can meet them as they are.
        goal_chips = math.ceil(goal_x / chip_x)
        loss_chips = math.floor(loss_x / chip_x)
        unit = math.lcm(goal_x.denominator, loss_x.denominator)
        bound_goal, bound_loss = int(goal_x * unit), int(loss_x * unit)
        while max(bound_goal, bound_loss) >= 2**60:  # the ratio is what counts, to a double's digits
            bound_goal, bound_loss = bound_goal >> 1, bound_loss >> 1
    else:
        goal_chips = _whole_chips("goal", goal, goal_x, chip_x, chip)
        loss_chips = _whole_chips("max_loss", max_loss, loss_x, chip_x, chip)
    limit_chips = None
    if straight_up_limit is not None:
        limit_x = _amount("straight_up_limit", straight_up_limit)
        if limit_x == 0:
            raise ValueError(f"straight_up_limit must be above 0, got {straight_up_limit!r}")
        limit_chips = math.floor(limit_x / chip_x)  # a limit below one chip allows no stake

    raw = ceiling_solve(goal_chips, loss_chips, limit_chips, exact_chips, False, bound_goal, bound_loss)
    solved_chip = chip_x * raw["factor"]
    # The figures are of the system behind `lower`: in the chips it was solved in.
    system_chip = chip_x if raw["lower_is_bold_play"] else solved_chip
    in_currency = float(system_chip)
    optimum = raw["optimum"]
    first = None
    if raw["first_numbers"]:
        first = (raw["first_numbers"], float(system_chip * raw["first_stake"]))
    return Ceiling(
        best=optimum,
        lower=optimum,
        upper=optimum if raw["exact"] else max(optimum, min(raw["straight_up_bound"], 1.0)),
        exact=raw["exact"],
        bound=raw["bound"],
        bold_play=raw["bold_play"],
        expected_result=raw["final_gain"] * in_currency,
        expected_staked=raw["staked"] * in_currency,
        expected_spins=raw["spins"],
        first_bet=first,
        chip=float(chip_x),
        solved_chip=float(solved_chip),
        lower_is_bold_play=raw["lower_is_bold_play"],
        chips=raw["chips"],
        residual=raw["residual"],
        iterations=raw["iterations"],
    )


def ceiling(initial_balance: float, goal: float, max_loss: float, chip: float,
            straight_up_limit: Optional[float] = None, *, round_to_chips: bool = False) -> Ceiling:
    """The greatest chance of reaching the goal over every system that stakes the same whole
    number of chips on each of any count of numbers, spin by spin (see the module's text).

    `goal` and `max_loss` must be whole numbers of chips of `chip` (each amount is read as the
    decimal it shows: 0.1 is one tenth), unless `round_to_chips`: then a system in chips,
    whose balance moves by whole chips, reaches the goal only at the next whole chip at or
    above it and keeps to the loss limit within the whole chips below it, which is the game
    solved (`chips` counts those), while `bound` stays that of the amounts as given (finer
    stakes can meet them exactly). `straight_up_limit` is the table's limit on one number's
    stake in currency (None: no limit; a limit below one chip allows no stake). Raises
    TypeError or ValueError naming the argument, ProblemTooLarge beyond 4,000,000 chips from
    the floor to the goal.
    """
    return _ceiling(initial_balance, goal, max_loss, chip, straight_up_limit, EXACT_CHIPS,
                    round_to_chips)
