# Types of the Orvane strategy module, for editors and type checkers. The module binds its
# imports (numpy as np, tkinter as tk, the host modules and a few standard ones) as globals
# too; they are not part of its interface and are left out here.
from typing import Any, Literal

from _typeshed import StrOrBytesPath

def read_data_from_file(file_path: StrOrBytesPath, /) -> Any: ...
def process_orvane_data(data: Any, /) -> list[list[Any]]: ...
def Orvane_Strategy(
    casino: Any,
    table: Any,
    currency: Any,
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    number: Any,
    to_addr: str | None,
    version: Any,
    liveStats: object,
) -> None: ...
def Orvane_Simulator(
    base_unit: float, initial_balance: float, goal: float, max_loss: float
) -> Literal["yes", "no"]: ...
def Orvane_Percentage(
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    username: Any,
    already_checked: object,
) -> float: ...
def Orvane_Optimal_Base_Unit(
    casino: Any,
    table: Any,
    currency: Any,
    initial_balance: float,
    goal: float,
    max_loss: float,
    username: Any,
) -> tuple[Any, float]: ...
