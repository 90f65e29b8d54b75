"""The chart of a session's final balance: the exact chance of ending in each bin of final
balance, those at or past the goal apart from those short of it, the cumulative chance, and the
start, the goal, the loss floor and the expected final balance marked."""

from __future__ import annotations

import math
from collections.abc import Sequence
from typing import Any

from .money import money, percent
from .session import SessionOdds

__all__ = ["draw_distribution"]

REACHED = "tab:green"
SHORT = "tab:red"


def bin_width(low: float, high: float, bins: int = 60) -> float:
    """A round width (1, 2 or 5 times a power of ten, at least a cent) that cuts low..high
    into about `bins` bins."""
    span = max(high - low, 0.01)
    width = 0.01
    while span / width > bins:
        for factor in (2, 2.5, 2):
            width *= factor
            if span / width <= bins:
                break
    return round(width, 2)


def binned(distribution: Sequence[tuple[float, float]], target: float,
           width: float) -> list[tuple[float, float]]:
    """[(left edge, chance)] of bins `width` wide whose edges fall on `target` (the goal
    balance), so that no bin mixes sessions that reached the goal with sessions that did not."""
    bins: dict[int, float] = {}
    for balance, chance in distribution:
        k = math.floor(round((balance - target) / width, 9))
        bins[k] = bins.get(k, 0.0) + chance
    return [(target + k * width, chance) for k, chance in sorted(bins.items())]


def draw_distribution(ax: Any, odds: SessionOdds, initial_balance: float, goal: float,
                      max_loss: float, currency: str = "") -> None:
    """Draws `odds.distribution` on the matplotlib axes `ax`: the chance of ending in each bin
    of final balance, the bins at or past the goal in green, the others red, and on a second
    axis the chance of ending at or below each balance."""
    target = round(initial_balance + goal, 2)
    floor = round(initial_balance - max_loss, 2)
    balances = [b for b, _ in odds.distribution]
    low, high = min(balances + [floor]), max(balances + [target])
    width = bin_width(low, high)
    bins = binned(odds.distribution, target, width)
    for reached, color, label in (
            (True, REACHED, f"goal reached: {percent(odds.goal)} of sessions"),
            (False, SHORT, f"short of the goal: {percent(odds.loss_stop + odds.limit_stop)} (stopped by the "
                           f"loss limit {percent(odds.loss_stop)},\nby the table limit "
                           f"{percent(odds.limit_stop)})")):
        part = [(x, 100 * p) for x, p in bins if (x >= target) == reached]
        if part:
            xs, ys = zip(*part)
            ax.bar(xs, ys, width=width, align="edge", color=color, label=label)
    marks = [(floor, "loss floor", "tab:red", ":"), (initial_balance, "start", "0.3", "--"),
             (target, "goal", "tab:green", ":"),
             (odds.expected_final_balance, "expected final balance", "tab:blue", "-.")]
    for x, name, color, style in marks:
        ax.axvline(x, color=color, linestyle=style, linewidth=1.2,
                   label=f"{name} {money(x, currency)}")
    ax.set_ylim(bottom=0)
    ax.set_xlabel(f"final balance{f' ({currency})' if currency else ''}")
    ax.set_ylabel(f"chance of ending in a bin {money(width, currency)} wide (%)")
    ax.grid(True, axis="y", alpha=0.3)

    cumulative, total = [], 0.0
    for balance, chance in odds.distribution:
        total += chance
        cumulative.append(100 * total)
    twin = ax.twinx()
    twin.step(balances, cumulative, where="post", color="0.2", linewidth=1,
              label="chance of ending at or below\na balance (right scale)")
    twin.set_ylim(0, 100.5)
    twin.set_ylabel("chance of ending at or below (%)")
    handles, labels = ax.get_legend_handles_labels()
    more, more_labels = twin.get_legend_handles_labels()
    # Below the figure (the axes are its lowest): inside, it would hide bars or the cumulative
    # line wherever they fall.
    bars = [k for k, h in enumerate(handles) if not hasattr(h, "get_linestyle")]
    order = bars + [k for k in range(len(handles)) if k not in bars]
    ax.figure.legend([handles[k] for k in order] + more,
                     [labels[k] for k in order] + more_labels, fontsize="small",
                     loc="outside lower center", ncols=2, frameon=False)
