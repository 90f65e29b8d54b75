# Types of the extension behind the orvane_odds package. Amounts may be int, float, Decimal,
# Fraction or numpy scalars: each is read as the decimal it shows.
from collections.abc import Iterable
from typing import Any, SupportsFloat, TypeAlias, TypeVar

_Amount: TypeAlias = SupportsFloat
_Unit = TypeVar("_Unit", bound=SupportsFloat)

class ProblemTooLarge(ValueError): ...

# The game's rules (one definition, in the C++ sources, shared with the strategy module).
POCKETS: int  # 37: pockets 0 to 36
PAYOUT: int  # 36: a hit pays 36 times the stake per number
SIMULATED_NUMBERS: int  # 13: a simulated run stakes on pockets 1 to 13
DEFAULT_NUMBERS: tuple[int, ...]  # live play's numbers when none chosen is a pocket
DEFAULT_PROGRESSION: tuple[int, ...]  # live play's progression when the form gives none
PROGRESSION_LENGTH: int  # 300: live play extends every progression to this many entries
QUANTILE_LEVELS: tuple[float, ...]  # the levels of the session odds' quantiles

def goal_probability(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> float: ...
def expected_spins(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> float: ...
def best_base_unit(
    base_units: Iterable[_Unit], initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> tuple[_Unit, float]: ...
def estimate_interval(percentage: float, runs: int) -> tuple[float, float]: ...
def session_chain(
    totals: Iterable[int],
    payouts: Iterable[int],
    limit_step: int,
    repeats_last: object,
    initial_balance: int,
    goal: int,
    max_loss: int,
    numbers: int,
    method: str | None,
    floor: float,
    target: float,
) -> dict[str, Any]: ...
def ceiling_solve(
    goal: int,
    max_loss: int,
    limit: int | None,
    exact_chips: int,
    vectors: object,
    bound_goal: int | None,
    bound_loss: int | None,
) -> dict[str, Any]: ...
