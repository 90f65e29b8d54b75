"""What to set: the Orvane settings with the best chance of the goal at a table, beside the
best that any straight-up system can do there.

``advise`` tries every count of numbers from 1 to 36 at every base unit the table offers, each
with the usual progressions (the default Fibonacci, flat, doubling, the player's own) and the
goal-covering one (every stake the least whole number of base units whose hit covers what the
cycle has lost plus the goal); the best goal-covering ones again with one early step that only
wins back what the cycle has lost (recovering); then it changes the best of them one
multiplier at a time while that raises the chance. Every setting is evaluated by
``session_odds`` under live play's rules, so a suggestion's odds are exactly those of the
session its texts set up. Multipliers are whole numbers, so every stake is a whole number of
base units: chips the table has.
"""

from __future__ import annotations

import math
import numbers as _numbers
import os
from collections.abc import Callable, Iterable, Sequence
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from decimal import Decimal
from fractions import Fraction
from typing import Any, Optional

from _orvane_odds import ProblemTooLarge

from .ceiling import Ceiling, ceiling
from .session import (DEFAULT_PROGRESSION, PAYOUT, POCKETS, PROGRESSION_LENGTH, SessionOdds,
                      chosen_count, session_cost, session_odds)

__all__ = ["Advice", "Suggestion", "TriedSetting", "advise", "goal_covering", "FAMILIES",
           "plain_words"]

MOST_NUMBERS = POCKETS - 1   # all 37 would hit on every spin: nothing to win
FAMILIES = ("goal-covering", "recovering", "Fibonacci", "flat", "doubling", "your own",
            "improved")
# The local search: rounds of one-multiplier changes, each round one up and one down for the
# first and the last SEARCH_ENTRIES entries (the ones most played, and the ones the loss limit
# cuts), at most SEARCH_ROUNDS rounds.
SEARCH_ROUNDS = 2   # a third round adds under 0.001 points at the virtual tables
SEARCH_ENTRIES = 6
SPLITS = 24           # ways to split the last entry in two, at most
# What one round of the local search may cost, in session_cost's estimated seconds (within a
# few times what the solves take here, odds/README.md): the neighbours of a slow setting are
# left out rather than solved for seconds each.
SEARCH_BUDGET = 0.5
WORKERS = max(1, min(8, os.cpu_count() or 1))
# A setting of the usual families whose solve would take more work than this (seconds; see
# _cost) is left out and counted as skipped: those are long sessions over many numbers whose
# hits lower the balance, far from the best chance. Goal-covering settings and the local
# search's are tried up to a hundred times that (a goal-covering session over many numbers
# that the table's limit caps at every step can measure 3e14: minutes).
MOST_WORK = 2e9
MOST_WORK_COVERING = 100 * MOST_WORK
ALWAYS_TRIED = ("goal-covering", "recovering", "improved")
# The best RECOVERING_SETTINGS goal-covering settings are also tried with one of their first
# RECOVERING_STEPS steps staking only what wins back the cycle's losses (goal_covering's
# `recovering`), best first, while session_cost's estimates of them add up to at most
# RECOVERING_BUDGET (estimated seconds).
RECOVERING_SETTINGS = 24
RECOVERING_STEPS = 6
RECOVERING_BUDGET = 0.3
# session_odds refuses more restart balances than this (and can take seconds to find out).
MOST_BALANCES = 1_000_000


@dataclass(frozen=True)
class TriedSetting:
    """One setting the search evaluated, as the frontier and the chart show it."""

    family: str
    count: int                       # how many numbers
    base_unit: float
    progression: tuple[int, ...]     # the multipliers as typed
    goal: float                      # the chance of reaching the goal
    expected_result: float
    expected_spins: float

    def to_dict(self, with_progression: bool = True) -> dict[str, Any]:
        d: dict[str, Any] = {"family": self.family, "count": self.count,
                             "base_unit": self.base_unit, "goal": self.goal,
                             "expected_result": self.expected_result,
                             "expected_spins": self.expected_spins}
        if with_progression:
            d["progression"] = list(self.progression)
        return d


@dataclass(frozen=True)
class Suggestion:
    """A setting to type into the strategy form, with its exact odds."""

    numbers: tuple[int, ...]         # K distinct pockets
    base_unit: float
    progression: tuple[Any, ...]     # whole multipliers (the player's own may hold others)
    numbers_text: str                # what to type into the form's numbers
    progression_text: str            # and into its progression
    family: str
    odds: SessionOdds = field(repr=False)

    @property
    def count(self) -> int:
        return len(self.numbers)

    def to_dict(self) -> dict[str, Any]:
        return {"numbers": list(self.numbers), "base_unit": self.base_unit,
                "progression": list(self.progression), "numbers_text": self.numbers_text,
                "progression_text": self.progression_text, "family": self.family,
                "odds": self.odds.to_dict()}


@dataclass(frozen=True)
class Advice:
    """``suggestions``: best chance of the goal first (ties: the better expected result), one
    per count of numbers and base unit. ``frontier``: the tried settings that no other tried
    setting beats on both the chance and the expected result, by falling chance. ``ceiling``:
    the best any straight-up system can do in chips of the smallest base unit, or of the
    largest amount that divides every base unit where the smallest does not (a ``Ceiling``).
    ``current``: the player's own setting with its odds, when given. ``tried``: every setting
    evaluated; ``skipped``: how many were left out as too large or too slow for the exact
    method (see MOST_WORK)."""

    suggestions: tuple[Suggestion, ...]
    frontier: tuple[TriedSetting, ...]
    ceiling: Optional[Ceiling]
    current: Optional[Suggestion]
    tried: tuple[TriedSetting, ...] = field(repr=False)
    skipped: int = 0

    def to_dict(self) -> dict[str, Any]:
        return {"suggestions": [s.to_dict() for s in self.suggestions],
                "frontier": [t.to_dict() for t in self.frontier],
                "ceiling": None if self.ceiling is None else self.ceiling.to_dict(),
                "current": None if self.current is None else self.current.to_dict(),
                "tried": [t.to_dict(with_progression=False) for t in self.tried],
                "skipped": self.skipped}


# ---- the arguments ----

def _amount(name: str, value: Any) -> Any:
    """`value`, a Decimal read by float() as session_odds reads it; TypeError or ValueError
    naming `name` unless it is a finite real number."""
    if isinstance(value, bool) or not isinstance(value, (_numbers.Real, Decimal)):
        raise TypeError(f"advise() argument '{name}' must be a real number, not "
                        f"{type(value).__name__}")
    if not (value.is_finite() if isinstance(value, Decimal) else math.isfinite(value)):
        raise ValueError(f"{name} must be a finite amount, got {value!r}")
    return float(value) if isinstance(value, Decimal) else value


def _decimal(value: Any) -> Fraction:
    """The decimal a real number shows (0.1 is one tenth): a float's shortest repr, taken of the
    value (numpy's own repr names its type)."""
    if isinstance(value, _numbers.Rational):
        return Fraction(int(value.numerator), int(value.denominator))
    return Fraction(float.__repr__(float(value)))


def _cents(value: Any) -> int:
    """An amount in whole cents, as live play rounds it."""
    return round(_decimal(round(value, 2)) * 100)


def _base_units(base_units: Any) -> list[Any]:
    if isinstance(base_units, (str, bytes)) or not isinstance(base_units, Iterable):
        raise TypeError(f"advise() argument 'base_units' must be a list of amounts, not "
                        f"{type(base_units).__name__}")
    units = []
    for unit in base_units:
        unit = _amount("base_units", unit)
        if not unit > 0:
            raise ValueError(f"base_units must be amounts above 0, got {unit!r}")
        if (_decimal(unit) * 100).denominator != 1:
            raise ValueError(f"base_units must be whole cents (the table's chips), got {unit!r}")
        if unit not in units:
            units.append(unit)
    if not units:
        raise ValueError("base_units is empty: the table offers no base unit to advise on")
    return sorted(units)


def _current(current: Any) -> Optional[tuple[Any, Optional[list[Any]], Any]]:
    """(numbers, progression, base unit) of the player's own setting."""
    if current is None:
        return None
    if isinstance(current, dict):
        try:
            current = (current["numbers"], current.get("progression"), current["base_unit"])
        except KeyError as e:
            raise ValueError(f"current lacks {e.args[0]!r}: it holds numbers, progression and "
                             "base_unit") from None
    if isinstance(current, (str, bytes)) or not isinstance(current, Sequence) or len(current) != 3:
        raise TypeError("advise() argument 'current' must be (numbers, progression, base_unit)")
    numbers, progression, unit = current
    unit = _amount("current base_unit", unit)
    if isinstance(numbers, Iterable) and not isinstance(numbers, (str, bytes)):
        numbers = list(numbers)
    progression = None if progression is None else list(progression)
    return numbers, progression, unit


# ---- the progressions tried ----

def goal_covering(count: int, unit_cents: int, goal_cents: int, loss_cents: int,
                  limit_cents: Optional[int], recovering: Iterable[int] = ()) -> tuple[int, ...]:
    """The multipliers of the goal-covering progression: each stake per number the least whole
    number of base units whose hit (36 times it, less the spin's stake) covers what the cycle
    has lost so far plus the goal, capped by the table limit, and the last one what is left of
    the loss limit. Empty where no stake covers anything (36 numbers) or no spin fits.

    The steps numbered in `recovering` (0 is the first) aim lower: their stake is the least
    (one base unit at least) whose hit wins back what the cycle has lost so far, so that a hit
    there starts the session over at about its first balance instead of ending it, and the
    steps after it, which cover a smaller loss, stake less."""
    if count >= MOST_NUMBERS:
        return ()
    net = (POCKETS - 1 - count) * unit_cents     # what one base unit per number nets on a hit
    cap = None if limit_cents is None else limit_cents // unit_cents
    recovering = frozenset(recovering)
    entries: list[int] = []
    lost = 0
    while len(entries) < PROGRESSION_LENGTH:
        left = (loss_cents - lost) // (count * unit_cents)
        if left <= 0:
            break
        if len(entries) in recovering:
            stake = max(1, -(-lost // net))
        else:
            stake = -(-(goal_cents + lost) // net)
        if cap is not None:
            stake = min(stake, cap)
        if stake <= 0:
            break
        stake = min(stake, left)
        entries.append(stake)
        lost += count * unit_cents * stake
    return tuple(entries)


def _flat(count: int, unit_cents: int, range_cents: int) -> tuple[int, ...]:
    # Live play extends a short list by the Fibonacci rule, so flat stakes are typed out for
    # every step a session could play (to the limit of the list live play repeats).
    steps = range_cents // (count * unit_cents)
    return (1,) * max(2, min(PROGRESSION_LENGTH, steps))


def _doubling(count: int, unit_cents: int, range_cents: int) -> tuple[int, ...]:
    # Up to the first entry no session can play, so the extension after it is never reached.
    entries, staked = [1], count * unit_cents
    while staked <= range_cents and len(entries) < PROGRESSION_LENGTH:
        entries.append(2 * entries[-1])
        staked += count * unit_cents * entries[-1]
    return tuple(entries) if len(entries) > 1 else (1, 2)


def _whole(progression: Optional[Sequence[Any]]) -> Optional[tuple[int, ...]]:
    """The player's progression as whole multipliers, or None when it holds others."""
    if progression is None:
        return tuple(DEFAULT_PROGRESSION)
    entries = []
    for x in progression:
        if isinstance(x, bool) or not isinstance(x, _numbers.Real) or not math.isfinite(x):
            return None
        if x < 0:
            continue  # dropped by live play
        if float(x) != math.trunc(x) or x == 0:
            return None
        entries.append(int(math.trunc(x)))
    return tuple(entries) or tuple(DEFAULT_PROGRESSION)


def _pockets(count: int, preferred: Sequence[int]) -> tuple[int, ...]:
    """`count` distinct pockets: the player's own first, then 1, 2, ... and 0 last."""
    chosen: list[int] = []
    for n in list(preferred) + list(range(1, POCKETS)) + [0]:
        if len(chosen) == count:
            break
        if n not in chosen:
            chosen.append(n)
    return tuple(chosen)


def _texts(numbers: Sequence[int], progression: Sequence[Any]) -> tuple[str, str]:
    def show(x: Any) -> str:
        return str(int(x)) if float(x).is_integer() else repr(float(x))
    return ",".join(str(n) for n in numbers), ",".join(show(x) for x in progression)


# ---- the search ----

class _Search:
    """Evaluates settings once each (in threads: session_odds may run without the
    interpreter's lock), keeping the odds of every one tried."""

    def __init__(self, balance, goal, max_loss, limit, pool, progress):
        self.balance, self.goal, self.max_loss, self.limit = balance, goal, max_loss, limit
        self.pool, self.progress = pool, progress
        self.odds: dict[tuple[int, Any, tuple[Any, ...]], Optional[SessionOdds]] = {}
        self.family: dict[tuple[int, Any, tuple[Any, ...]], str] = {}
        self.skipped = 0
        self.done = 0
        self.total = 0

    def _one(self, key):
        count, unit, progression = key
        try:
            return session_odds(unit, self.balance, self.goal, self.max_loss, numbers=count,
                                progression=list(progression), straight_up_limit=self.limit)
        except (ProblemTooLarge, ArithmeticError):   # too large, or not solved to its checks
            return None

    def run(self, settings: list[tuple[str, tuple[int, Any, tuple[Any, ...]], tuple[float, float]]],
            planned: int = 0) -> None:
        """Evaluates (family, key, cost) settings not tried yet, the costliest first so that
        the threads finish together."""
        fresh = []
        for family, key, cost in settings:
            if key not in self.family:
                self.family[key] = family
                balances, work = cost
                most = MOST_WORK_COVERING if family in ALWAYS_TRIED else MOST_WORK
                if balances > MOST_BALANCES or work > most:
                    self.odds[key] = None
                    self.skipped += 1
                else:
                    fresh.append((cost, key))
        fresh.sort(key=lambda item: -item[0][1])
        self.total += len(fresh) + planned
        keys = [key for _, key in fresh]
        for key, odds in zip(keys, self.pool.map(self._one, keys)):
            self.odds[key] = odds
            if odds is None:
                self.skipped += 1
            self.done += 1
            if self.progress is not None:
                self.progress(self.done, max(self.total, self.done))
        self.total -= planned

    def within_budget(self, settings, budget):
        """The settings, in order, as long as session_cost's estimates of those not tried yet
        add up to at most `budget`; those it refuses (too large) left out."""
        kept, spent = [], 0.0
        for family, key, cost in settings:
            if key not in self.family:
                count, unit, progression = key
                try:
                    estimate = session_cost(unit, self.balance, self.goal, self.max_loss,
                                            numbers=count, progression=list(progression),
                                            straight_up_limit=self.limit)
                except ValueError:
                    continue
                if not math.isfinite(estimate) or spent + estimate > budget:
                    continue
                spent += estimate
            kept.append((family, key, cost))
        return kept

    def played(self):
        """(key, odds) of every setting tried that plays at least one spin."""
        return [(key, odds) for key, odds in self.odds.items()
                if odds is not None and odds.expected_spins > 0]


def _rank(odds: SessionOdds) -> tuple[float, float]:
    return (odds.goal, odds.expected_result)


def _played_entries(progression: Sequence[Any]):
    """The entries live play steps through, as extend_progression gives them, made only as
    far as they are asked for (the Fibonacci tail grows fast: a few entries past the typed
    ones pass any loss range)."""
    entries = [float(x) for x in progression]
    if len(entries) == 1:
        entries.append(entries[0])
    yield from entries
    while len(entries) < PROGRESSION_LENGTH:
        entries.append(round(entries[-1] + entries[-2], 6))
        yield entries[-1]


def _cost(unit_cents: int, range_cents: int, count: int,
          progression: Sequence[Any]) -> tuple[float, float]:
    """(restart balances, work) of a setting's solve: the balances are the loss range over the
    gains' common step, the work a rough measure, the balances times the steps of a cycle or,
    where hits can lower the balance, times the longest fall (in steps) and the count of steps
    that fall, whichever is larger. Measured: 1e9 is about a second (Fibonacci over 17 to 23 numbers at base unit 0.1,
    balance 5000, goal 1000, loss limit 4000 take 2 to 10 s; measures of 2e9 to 1e10)."""
    gains: list[int] = []
    staked, stake, steps = 0, 0, 0
    for entry in _played_entries(progression):
        stake = round(unit_cents * entry)
        if staked + count * stake > range_cents:
            break
        staked += count * stake
        gains.append(PAYOUT * stake - staked)
        steps += 1
    else:   # the last entry repeats: every step as long as the range lasts
        if stake > 0:
            more = (range_cents - staked) // (count * stake)
            staked += more * count * stake
            steps += more
            gains.append(PAYOUT * stake - staked)
            gains.append(count * stake)     # the step between those falls
    if not gains:
        return 0.0, 0.0
    step = 0
    for gain in gains:
        step = math.gcd(step, abs(gain))
    balances = range_cents / max(step, 1)
    falls = [-g / max(step, 1) for g in gains if g < 0]
    return balances, max(balances * steps, balances * max(falls, default=0.0) * len(falls))


def _flat_bound(count: int, unit_cents: int, goal_cents: int) -> float:
    """A proven upper bound on the chance that flat stakes of one base unit on `count` numbers
    reach the goal: with theta > 0 where a spin's win a (chance p = count/37) and loss b give
    p e^(theta a) + (1 - p) e^(-theta b) = 1, e^(theta x) of the balance's gain x is a
    martingale, so P(goal) e^(theta goal) <= 1 whatever stops the session."""
    p = count / POCKETS
    a, b = (POCKETS - 1 - count) * unit_cents, count * unit_cents
    if a <= 0:
        return 0.0   # a hit returns only the spin's stakes: the balance never rises

    def excess(theta: float) -> float:
        return p * math.exp(theta * a) + (1 - p) * math.exp(-theta * b) - 1

    low, high = 0.0, 1.0 / a
    while excess(high) < 0:
        high *= 2
    for _ in range(100):
        mid = (low + high) / 2
        low, high = (mid, high) if excess(mid) < 0 else (low, mid)
    return math.exp(-low * goal_cents)   # low is below the root: the bound errs upward


def _frontier(tried: Sequence[TriedSetting]) -> tuple[TriedSetting, ...]:
    """The tried settings that no other beats on both the chance and the expected result."""
    order = sorted(tried, key=lambda t: (-t.goal, -t.expected_result))
    kept: list[TriedSetting] = []
    best_above, i = -math.inf, 0
    while i < len(order):
        j = i
        while j < len(order) and order[j].goal == order[i].goal:
            j += 1
        group = order[i:j]
        kept.extend(t for t in group if t.expected_result >= best_above)
        best_above = max(best_above, max(t.expected_result for t in group))
        i = j
    return tuple(kept)


def advise(initial_balance: float, goal: float, max_loss: float, base_units: Iterable[Any],
           straight_up_limit: Optional[float] = None, current: Any = None, top: int = 5,
           progress: Optional[Callable[[int, int], None]] = None) -> Advice:
    """The `top` Orvane settings with the best chance of reaching the goal at a table that
    offers `base_units` and a straight-up limit of `straight_up_limit` (None: none), with the
    frontier of chance against expected result, the ceiling of every straight-up system and,
    when `current` = (numbers, progression, base_unit) is given, the odds of that setting.
    `progress(done, total)` is called as settings are evaluated."""
    initial_balance, goal, max_loss = (_amount(name, value) for name, value in (
        ("initial_balance", initial_balance), ("goal", goal), ("max_loss", max_loss)))
    # Live play rounds both to cents: under half a cent is 0.
    goal_c, loss_c = _cents(goal), _cents(max_loss)
    if not goal_c > 0:
        raise ValueError(f"goal must be at least 0.01, got {goal!r}: every session has reached it")
    if not loss_c > 0:
        raise ValueError(f"max_loss must be at least 0.01, got {max_loss!r}: no stake may be lost")
    if max_loss > initial_balance:
        raise ValueError(f"max_loss {max_loss!r} is above the balance {initial_balance!r}: the "
                         "table takes no stake the player does not have")
    units = _base_units(base_units)
    if straight_up_limit is not None:
        straight_up_limit = _amount("straight_up_limit", straight_up_limit)
        if not straight_up_limit > 0:
            raise ValueError(f"straight_up_limit must be above 0, got {straight_up_limit!r}")
    if isinstance(top, bool) or not isinstance(top, int):
        raise TypeError(f"advise() argument 'top' must be an int, not {type(top).__name__}")
    if top < 1:
        raise ValueError(f"top must be 1 or more, got {top!r}")
    own = _current(current)

    range_c = goal_c + loss_c
    limit_c = None if straight_up_limit is None else int(Fraction(repr(float(straight_up_limit))) * 100)
    own_progression = None if own is None else _whole(own[1])
    preferred: list[int] = []
    if own is not None and isinstance(own[0], list):
        from .form_text import form_numbers
        preferred = form_numbers(",".join(str(n) for n in own[0]))

    # The player's own setting first: one that live play would refuse stops here, before
    # any search.
    current_suggestion = None
    odds: Optional[SessionOdds] = None
    if own is not None:
        numbers, progression, unit = own
        try:
            odds = session_odds(unit, initial_balance, goal, max_loss, numbers=numbers,
                                progression=progression, straight_up_limit=straight_up_limit)
        except ProblemTooLarge:   # the player's setting alone: the advice still stands
            odds = None
    if own is not None and odds is not None:
        numbers, progression, unit = own
        if isinstance(numbers, list):
            from .form_text import form_numbers
            pockets = tuple(form_numbers(",".join(str(n) for n in numbers))) or \
                _pockets(chosen_count(numbers), ())
        else:
            pockets = _pockets(chosen_count(numbers), ())
        shown = tuple(progression) if progression is not None else tuple(DEFAULT_PROGRESSION)
        current_suggestion = Suggestion(pockets, unit, shown, *_texts(pockets, shown),
                                        "your own", odds)
    # The ceiling's chip divides every base unit, so that it covers the settings of each: the
    # smallest base unit wherever it divides the others, as at every virtual table.
    chip_c = math.gcd(*(_cents(unit) for unit in units))
    chip = units[0] if chip_c == _cents(units[0]) else chip_c / 100
    with ThreadPoolExecutor(WORKERS) as pool:
        # Of the goal and the loss limit live play plays: rounded to cents.
        ceiling_job = pool.submit(_ceiling_or_none, initial_balance, Fraction(goal_c, 100),
                                  Fraction(loss_c, 100), chip, straight_up_limit)
        search = _Search(initial_balance, goal, max_loss, straight_up_limit, pool, progress)
        settings: list[Any] = []
        flat: list[Any] = []
        for unit in units:
            unit_c = _cents(unit)
            for count in range(1, MOST_NUMBERS + 1):
                if count * unit_c > loss_c:      # not one spin fits under the loss limit
                    break
                families = [("goal-covering", goal_covering(count, unit_c, goal_c, loss_c, limit_c)),
                            ("Fibonacci", tuple(DEFAULT_PROGRESSION)),
                            ("flat", _flat(count, unit_c, range_c)),
                            ("doubling", _doubling(count, unit_c, range_c))]
                if own_progression is not None:
                    families.append(("your own", own_progression))
                for family, entries in families:
                    if entries and count * unit_c * entries[0] <= loss_c:
                        (flat if family == "flat" else settings).append(
                            (family, (count, unit, entries),
                             _cost(unit_c, range_c, count, entries)))
        search.run(settings, planned=len(flat))
        # Flat stakes are the slowest to solve (long sessions that rise and fall) and the
        # weakest: a flat setting whose proven bound is below the best chance found cannot be
        # a suggestion, and is left out.
        found = max((odds.goal for _, odds in search.played()), default=0.0)
        search.run([s for s in flat if _flat_bound(s[1][0], _cents(s[1][1]), goal_c) >= found])
        search.total = search.done
        search.run(search.within_budget(_recovering(search, goal_c, loss_c, limit_c),
                                        RECOVERING_BUDGET))

        played = search.played()
        if played:
            start = max(played, key=lambda item: _rank(item[1]))
            _improve(search, start, loss_c)

        best_possible = ceiling_job.result()

    played = search.played()
    if not played and search.skipped:
        raise ProblemTooLarge(f"advise(): every setting at these amounts is too large for the "
                              f"exact method here ({search.skipped} settings)")
    tried = tuple(TriedSetting(search.family[key], key[0], key[1], key[2], odds.goal,
                               odds.expected_result, odds.expected_spins)
                  for key, odds in played)
    best_per_group: dict[tuple[int, Any], tuple[tuple[int, Any, tuple[Any, ...]], SessionOdds]] = {}
    for key, odds in played:
        group = (key[0], key[1])
        if group not in best_per_group or _rank(odds) > _rank(best_per_group[group][1]):
            best_per_group[group] = (key, odds)
    ranked = sorted(best_per_group.values(), key=lambda item: _rank(item[1]), reverse=True)
    suggestions = []
    for key, odds in ranked[:top]:
        count, unit, entries = key
        pockets = _pockets(count, preferred)
        suggestions.append(Suggestion(pockets, unit, entries, *_texts(pockets, entries),
                                      search.family[key], odds))
    return Advice(tuple(suggestions), _frontier(tried), best_possible, current_suggestion, tried,
                  search.skipped)


def _recovering(search: _Search, goal_c: int, loss_c: int, limit_c: Optional[int]):
    """The goal-covering settings tried, best chance first, each with one of its first
    RECOVERING_STEPS steps aiming only to win back the cycle's losses: where a session has
    few steps, the stake a recovering step saves buys another step for every cycle, and its
    hit starts the session over rather than losing it."""
    covering = sorted(((key, odds) for key, odds in search.played()
                       if search.family[key] == "goal-covering"),
                      key=lambda item: _rank(item[1]), reverse=True)
    variants = []
    for (count, unit, entries), _ in covering[:RECOVERING_SETTINGS]:
        unit_c = _cents(unit)
        for step in range(min(RECOVERING_STEPS, len(entries) - 1)):
            varied = goal_covering(count, unit_c, goal_c, loss_c, limit_c, recovering=(step,))
            if varied and count * unit_c * varied[0] <= loss_c:
                variants.append(("recovering", (count, unit, varied),
                                 _cost(unit_c, goal_c + loss_c, count, varied)))
    return variants


def _ceiling_or_none(balance, goal, max_loss, chip, limit):
    """The ceiling in chips of `chip` (a goal or loss limit between two whole chips met as a
    system in chips meets it); None where the amounts are too large for it."""
    try:
        return ceiling(balance, goal, max_loss, chip, straight_up_limit=limit, round_to_chips=True)
    except ValueError:   # ProblemTooLarge included
        return None


def _parts(whole: int) -> list[int]:
    """Where to split a last stake of `whole` base units: every whole part below it, or
    SPLITS of them spread evenly."""
    if whole - 1 <= SPLITS:
        return list(range(1, whole))
    return sorted({1 + round(k * (whole - 2) / (SPLITS - 1)) for k in range(SPLITS)})


def _improve(search: _Search, start, loss_c: int) -> None:
    """Steepest ascent from `start`: the first and last SEARCH_ENTRIES entries of its
    progression one base unit up and one down, and its last entry split in two, the best
    change kept while it raises the chance (or, at the same chance, the expected result)."""
    (count, unit, progression), odds = start
    unit_c = _cents(unit)
    for _ in range(SEARCH_ROUNDS):
        neighbours: list[tuple[str, tuple[int, Any, tuple[Any, ...]], tuple[float, float]]] = []
        # The last stake (what the loss limit leaves) split in two: at coarse chips a smaller
        # last-but-one bet and a last one can do better than one bet of everything.
        last = progression[-1]
        for part in _parts(last):
            split = progression[:-1] + (part, last - part)
            neighbours.append(("improved", (count, unit, split), (0.0, 0.0)))
        for i, entry in enumerate(progression):
            if SEARCH_ENTRIES <= i < len(progression) - SEARCH_ENTRIES:
                continue
            for step in (-1, 1):
                changed = entry + step
                if changed < 1 or (i == 0 and count * unit_c * changed > loss_c):
                    continue
                moved = progression[:i] + (changed,) + progression[i + 1:]
                neighbours.append(("improved", (count, unit, moved), (0.0, 0.0)))
        neighbours = search.within_budget(neighbours, SEARCH_BUDGET)
        search.run(neighbours)
        best = None
        for _, key, _ in neighbours:
            found = search.odds.get(key)
            if found is not None and found.expected_spins > 0 and _rank(found) > _rank(odds) and \
                    (best is None or _rank(found) > _rank(best[1])):
                best = (key, found)
        if best is None:
            return
        (count, unit, progression), odds = best


def plain_words(suggestion: Suggestion, currency: str = "", shown: int = 3) -> str:
    """'1 number, base unit 0.10, stakes 29, 30, 31, ... chips: reaches the goal 78.8% of the
    time, loses 4.59 EUR a session on average'."""
    from .money import money
    count = suggestion.count
    entries = ", ".join(str(int(x)) if float(x).is_integer() else f"{float(x):g}"
                        for x in suggestion.progression[:shown])
    more = ", ..." if len(suggestion.progression) > shown else ""
    result = suggestion.odds.expected_result
    price = (f"loses {money(-result, currency)} a session on average" if result < 0 else
             f"gains {money(result, currency)} a session on average")
    return (f"{count} number{'s' * (count != 1)}, base unit {suggestion.base_unit:.2f}, stakes "
            f"{entries}{more} chips: reaches the goal {_percent(suggestion.odds.goal)} of the "
            f"time, {price}")


def _percent(chance: float) -> str:
    if 0 < chance < 0.001:
        return "under 0.1%"
    if 0.999 < chance < 1:
        return "over 99.9%"
    return f"{100 * chance:.1f}%"
