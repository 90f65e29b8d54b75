"""Exact odds of a simulated Orvane run.

A run (as ``Orvane.Orvane_Simulator`` plays it) stakes the base unit times the Fibonacci
multiplier on each of 13 numbers, restarts the progression after every hit and stops at the
goal or when the next full stake would pass the loss limit. At a restart its whole state is the
balance, and every hit raises it, so a backward recursion over the balances a run can reach
gives the chance of reaching the goal exactly, in milliseconds, where ``Orvane_Percentage``
estimates it from 1000 runs.

Functions:

- ``goal_probability(base_unit, initial_balance, goal, max_loss)``: the exact chance, 0 to 1.
- ``expected_spins(base_unit, initial_balance, goal, max_loss)``: the expected spins of a run.
- ``best_base_unit(base_units, initial_balance, goal, max_loss)``: ``(base unit, chance)``,
  the highest exact chance among the base units; one above the goal, the balance or the loss
  limit scores 0.0, ties go to the earliest (the rules of ``Orvane_Optimal_Base_Unit``).
- ``estimate_interval(percentage, runs=1000)``: ``(low, high)`` in percent, the 95% Wilson
  interval of a simulated percentage.
- ``odds_table``, ``format_table``, ``describe_estimate``, ``compare_estimate``: the exact
  figures beside the estimates, as ``python -m orvane_odds`` prints them.
- ``session_odds(base_unit, initial_balance, goal, max_loss, numbers=13, progression=None,
  straight_up_limit=None)``: the exact odds of a whole live session as ``Orvane_Strategy``
  plays it, with the player's numbers, progression and table limit, as a ``SessionOdds``
  (which stop test ends it, the record's outcomes, the final balance's distribution and
  quantiles, the expected result, spins and stakes). See ``orvane_odds.session``.
- ``ceiling(initial_balance, goal, max_loss, chip, straight_up_limit=None, *,
  round_to_chips=False)``: the greatest
  chance of reaching the goal over every system of equal straight-up stakes in whole chips,
  bold play's chance and a bound no betting system can beat, as a ``Ceiling``. See
  ``orvane_odds.ceiling``.
- ``advise(initial_balance, goal, max_loss, base_units, straight_up_limit=None, current=None,
  top=5)``: the settings with the best chance of the goal at a table, as an ``Advice`` (the
  suggestions with their exact odds and the texts to type, the frontier of chance against
  expected result, the best any straight-up system can do). See ``orvane_odds.advice``.

Exact amounts. Every amount is read as the decimal it shows (``repr``: 0.1 is ten cents) and
the recursion works in whole units of the finest decimal, at least cents; a hit pays
``round((36 * f) * base_unit, 2)``, computed by the interpreter exactly as a simulated run
computes it. A simulated run with float amounts adds and subtracts doubles instead, with errors
of a few units in the last place, far below a cent. The two therefore agree on every stop test
except one that meets its boundary exactly: a balance equal to the goal in whole cents (the
exact model has reached it; a float run may be a hair below and play on), or a balance that
leaves exactly the next stake above the loss limit (the exact model plays it; a float run may
stop). Only such ties make the figures differ. Measured against an exact evaluation of the
float run: 0.017 points at base unit 0.1, balance 100, goal 20, loss limit 100; 0.044 points at
0.2 / 500 / 100 / 400; none at 0.1 or 0.5 / 500 / 100 / 400. Where a goal is reached exactly
by the first hit it can be large: at 0.1 / 10 / 2.3 / 1.3 the exact chance is 13/37 (35.1%),
while a float run finds 8.7 + 3.6 == 12.299999999999999 below 12.3 and reaches the goal in
20.4% of runs. With int amounts a run computes in ints and the two agree exactly.

Limits: a base unit must be above 0, amounts finite; a goal of 0 or less gives 1.0, a loss
limit below one full stake (13 base units) 0.0. A problem that needs more than 10,000,000
balance states, amounts with more than 12 decimals, or amounts past 10**15 units raise
``ProblemTooLarge`` (a ValueError) saying which limit; a base unit so small that a payout,
rounded to cents, does not cover the stakes raises ValueError.
"""

from _orvane_odds import ProblemTooLarge, best_base_unit, expected_spins, goal_probability
from _orvane_odds import estimate_interval as _estimate_interval


def estimate_interval(percentage, runs=1000):
    """(low, high), in percent: the 95% Wilson interval of `percentage` from `runs` runs."""
    return _estimate_interval(percentage, runs)


from .table import OddsRow, compare_estimate, describe_estimate, format_table, odds_table  # noqa: E402
from .session import SessionOdds, session_odds  # noqa: E402
from .ceiling import Ceiling, ceiling  # noqa: E402
from .advice import Advice, Suggestion, TriedSetting, advise  # noqa: E402

__all__ = ["ProblemTooLarge", "goal_probability", "expected_spins", "best_base_unit",
           "estimate_interval", "OddsRow", "odds_table", "format_table", "describe_estimate",
           "compare_estimate", "SessionOdds", "session_odds", "Ceiling", "ceiling", "Advice",
           "Suggestion", "TriedSetting", "advise"]
