# Types of the extension behind the orvane_odds package. Amounts may be int, float, Decimal,
# Fraction or numpy scalars: each is read as the decimal it shows.
from collections.abc import Iterable
from typing import Any, SupportsFloat, TypeAlias, TypeVar

_Amount: TypeAlias = SupportsFloat
_Unit = TypeVar("_Unit", bound=SupportsFloat)

class ProblemTooLarge(ValueError): ...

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
    goal: int, max_loss: int, limit: int | None, exact_chips: int, vectors: object
) -> dict[str, Any]: ...
