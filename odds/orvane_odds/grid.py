"""The session odds over a grid of goals and loss limits, for one base unit, balance, choice of
numbers, progression and table limit: what ``python -m orvane_odds grid`` draws, cell by cell
``session_odds`` of that setting."""

from __future__ import annotations

import math
from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass, field
from typing import Any, Optional, Union

import numpy as np

from _orvane_odds import ProblemTooLarge

from .session import DEFAULT_NUMBERS, chosen_count, session_cost, session_odds

__all__ = ["OddsGrid", "odds_grid", "grid_axis", "FIGURES"]

# A grid is worked out only if its cells' estimated time adds up to at most this (seconds).
GRID_SECONDS = 60.0

# The figures kept per cell, by their SessionOdds names.
FIGURES = ("goal", "loss_stop", "limit_stop", "expected_result", "expected_spins",
           "expected_staked")


def grid_axis(low: float, high: float, steps: int) -> list[float]:
    """`steps` amounts from `low` to `high`, evenly spaced and rounded to cents (amounts a
    player can type); ValueError when they are not above 0, or too close to be told apart."""
    if isinstance(steps, bool) or not isinstance(steps, int) or steps < 1:
        raise ValueError(f"steps must be a whole number of 1 or more, got {steps!r}")
    for name, value in (("low", low), ("high", high)):
        if not math.isfinite(value) or not value > 0:
            raise ValueError(f"{name} must be an amount above 0, got {value!r}")
    if high < low:
        raise ValueError(f"the range {low:g} to {high:g} runs backwards")
    if steps == 1:
        return [round(low, 2)]
    values = [round(low + (high - low) * k / (steps - 1), 2) for k in range(steps)]
    if len(set(values)) < steps or values[0] <= 0:
        raise ValueError(f"{low:g} to {high:g} holds fewer than {steps} different amounts "
                         "in cents above 0")
    return values


@dataclass(frozen=True)
class OddsGrid:
    """Session odds for every goal (rows) and loss limit (columns). Each figure is an array of
    shape (len(goals), len(max_losses)) with the SessionOdds field of that name; NaN where the
    setting is too large for the exact method (``too_large`` counts them)."""

    base_unit: float
    initial_balance: float
    numbers: int                     # how many numbers are played
    progression: Optional[tuple[Any, ...]]
    straight_up_limit: Optional[float]
    goals: tuple[float, ...]
    max_losses: tuple[float, ...]
    goal: np.ndarray = field(repr=False)
    loss_stop: np.ndarray = field(repr=False)
    limit_stop: np.ndarray = field(repr=False)
    expected_result: np.ndarray = field(repr=False)
    expected_spins: np.ndarray = field(repr=False)
    expected_staked: np.ndarray = field(repr=False)
    too_large: int = 0

    def setting(self, cell: tuple[int, int]) -> tuple[float, float]:
        """(goal, loss limit) of the cell (row, column)."""
        return self.goals[cell[0]], self.max_losses[cell[1]]

    def best_chance(self) -> Optional[tuple[int, int]]:
        """The cell with the highest chance of the goal; among equal chances the one with the
        least expected loss, then the smallest goal and loss limit. None if no cell has a
        chance above 0."""
        with np.errstate(invalid="ignore"):
            return _best(self.goal, self.expected_result, np.isfinite(self.goal) & (self.goal > 0))

    def least_loss(self, min_chance: float) -> Optional[tuple[int, int]]:
        """The cell with the least expected loss among those whose chance of the goal is at
        least `min_chance` (0 to 1); among equal losses the higher chance. None if no cell
        reaches that chance."""
        with np.errstate(invalid="ignore"):
            eligible = np.isfinite(self.goal) & (self.goal >= min_chance)
        return _best(self.expected_result, self.goal, eligible)


def _best(first: np.ndarray, second: np.ndarray, eligible: np.ndarray) -> Optional[tuple[int, int]]:
    cells = [(first[i, j], second[i, j], -i, -j) for i, j in zip(*np.nonzero(eligible))]
    if not cells:
        return None
    _, _, i, j = max(cells)
    return int(-i), int(-j)


def odds_grid(base_unit: float, initial_balance: float, goals: Sequence[float],
              max_losses: Sequence[float], numbers: Union[int, Iterable[Any]] = DEFAULT_NUMBERS,
              progression: Optional[Iterable[Any]] = None,
              straight_up_limit: Optional[float] = None,
              progress: Optional[Callable[[int], object]] = None,
              max_seconds: float = GRID_SECONDS) -> OddsGrid:
    """``session_odds(base_unit, initial_balance, goal, max_loss, numbers, progression,
    straight_up_limit)`` for every goal in `goals` and loss limit in `max_losses`.
    `progress(n)` is called after each cell with n = 1 (a progress bar's update). A setting
    too large for the exact method leaves NaN in its cell; any other error is raised.

    Before any cell is solved the grid estimates its time (``session_cost`` of every cell) and
    raises ProblemTooLarge, saying how long it would take and how many steps would fit, when
    that is more than `max_seconds`."""
    goals, max_losses = tuple(float(g) for g in goals), tuple(float(m) for m in max_losses)
    if not goals or not max_losses:
        raise ValueError("the grid needs at least one goal and one loss limit")
    if not isinstance(numbers, (int, str, bytes)):  # session_odds refuses those itself
        numbers = list(numbers)   # an iterator is read once, for every cell
    progression = None if progression is None else tuple(progression)
    # A larger goal or loss limit only adds balances and moves: when the largest cell times
    # the cells fits, the whole grid does.
    largest = session_cost(base_unit, initial_balance, max(goals), max(max_losses), numbers=numbers,
                           progression=progression, straight_up_limit=straight_up_limit)
    fits_anyway = math.isfinite(largest) and largest * len(goals) * len(max_losses) <= max_seconds
    estimate = 0.0
    for goal in () if fits_anyway else goals:
        for loss in max_losses:
            cost = session_cost(base_unit, initial_balance, goal, loss, numbers=numbers,
                                progression=progression, straight_up_limit=straight_up_limit)
            estimate += cost if math.isfinite(cost) else 0.0  # refused at once
        if estimate > max_seconds:
            break
    if estimate > max_seconds:
        cells = len(goals) * len(max_losses)
        fits = max(1, int(math.sqrt(cells * max_seconds / estimate)))
        raise ProblemTooLarge(
            f"this grid of {len(goals)} goals by {len(max_losses)} loss limits would take more "
            f"than {max_seconds:g} s to work out exactly (about {estimate:.0f} s for the part "
            f"estimated): try about {fits} steps each way, a smaller range, or a larger base unit")
    arrays = {name: np.full((len(goals), len(max_losses)), np.nan) for name in FIGURES}
    too_large = 0
    for i, goal in enumerate(goals):
        for j, loss in enumerate(max_losses):
            try:
                odds = session_odds(base_unit, initial_balance, goal, loss, numbers=numbers,
                                    progression=progression, straight_up_limit=straight_up_limit)
            except ProblemTooLarge:
                too_large += 1
            else:
                for name in FIGURES:
                    arrays[name][i, j] = getattr(odds, name)
            if progress is not None:
                progress(1)
    return OddsGrid(base_unit=base_unit, initial_balance=initial_balance,
                    numbers=chosen_count(numbers), progression=progression,
                    straight_up_limit=straight_up_limit, goals=goals, max_losses=max_losses,
                    too_large=too_large, **arrays)
