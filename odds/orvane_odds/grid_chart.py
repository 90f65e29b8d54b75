"""Two heatmaps of an OddsGrid side by side: the chance of reaching the goal and the expected
result of a session, over goal (rows) and loss limit (columns), with the two best cells marked
on both: the highest chance, and the least expected loss among the settings that reach the
goal at least `min_chance` of the time."""

from __future__ import annotations

import textwrap
from typing import Any, Optional

import numpy as np

from .grid import OddsGrid
from .money import money, percent

__all__ = ["build_grid_figure", "save_grid_chart"]

NO_SPIN = "0.85"    # cells whose loss limit is below the first stake
TOO_LARGE = "0.6"   # cells past the exact method's limits


def _edges(values: tuple[float, ...]) -> list[float]:
    """Cell edges halfway between the axis values (the grid's values are evenly spaced)."""
    if len(values) == 1:
        return [values[0] * 0.95, values[0] * 1.05]
    mids = [(a + b) / 2 for a, b in zip(values, values[1:])]
    # Amounts are above 0: the first cell stops at 0 rather than show negative amounts.
    return [max(2 * values[0] - mids[0], 0.0), *mids, 2 * values[-1] - mids[-1]]


def build_grid_figure(grid: OddsGrid, title: str, currency: str = "",
                      min_chance: float = 0.5) -> Any:
    """A matplotlib Figure of the two heatmaps; `title` says what the grid plays (a line
    each for the table and the session)."""
    from matplotlib import colormaps
    from matplotlib import patheffects
    from matplotlib.figure import Figure
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch

    unit = f" ({currency})" if currency else ""
    x, y = _edges(grid.max_losses), _edges(grid.goals)
    no_spin = np.isfinite(grid.goal) & (grid.expected_spins == 0)
    best = grid.best_chance()
    cheap = grid.least_loss(min_chance)

    fig = Figure(figsize=(15, 7.2), layout="constrained")
    fig.suptitle("\n".join(part for line in title.splitlines()
                           for part in textwrap.wrap(line, 150)), fontsize="medium")
    panels = [(100 * grid.goal, "Chance of reaching the goal", f"chance of the goal (%)",
               "viridis", 0, 100),
              (grid.expected_result, "Expected result of a session",
               f"expected result per session{unit}", "magma", None, None)]
    for k, (data, name, label, cmap_name, vmin, vmax) in enumerate(panels):
        ax = fig.add_subplot(1, 2, k + 1)
        cmap = colormaps[cmap_name].with_extremes(bad=TOO_LARGE)
        shown = np.ma.masked_invalid(np.where(no_spin, np.nan, data))
        mesh = ax.pcolormesh(x, y, shown, cmap=cmap, vmin=vmin, vmax=vmax, shading="flat")
        if no_spin.any():
            ax.pcolormesh(x, y, np.ma.masked_where(~no_spin, np.zeros_like(data)),
                          cmap=_flat(NO_SPIN), shading="flat")
        fig.colorbar(mesh, ax=ax, label=label, shrink=0.9)
        finite = np.nan_to_num(100 * grid.goal, nan=-1.0)
        if len(grid.goals) > 1 and len(grid.max_losses) > 1 and \
                finite.min() < 100 * min_chance < finite.max():
            ax.contour(grid.max_losses, grid.goals, finite, levels=[100 * min_chance],
                       colors="white", linewidths=1.2, linestyles="--",
                       path_effects=[patheffects.withStroke(linewidth=2.6, foreground="black")])
        for cell, marker in ((best, "*"), (cheap, "D")):
            if cell is not None:
                goal, loss = grid.setting(cell)
                # Not clipped: a best cell on the edge of the grid keeps its whole marker.
                ax.plot(loss, goal, marker, markersize=16 if marker == "*" else 10,
                        markerfacecolor="white", markeredgecolor="black", markeredgewidth=1.5,
                        clip_on=False, zorder=5)
        ax.set_title(name)
        ax.set_xlabel(f"loss limit{unit}")
        ax.set_ylabel(f"goal: profit that ends the session{unit}")
        ax.set_xlim(x[0], x[-1])
        ax.set_ylim(y[0], y[-1])

    handles: list[Any] = []
    if best is not None:
        goal, loss = grid.setting(best)
        handles.append(Line2D([], [], marker="*", markersize=14, linestyle="none",
                              markerfacecolor="white", markeredgecolor="black",
                              label=f"best chance: the highest chance of the goal (among "
                                    f"equals the least expected loss), "
                                    f"{percent(grid.goal[best])}\n(goal {money(goal, currency)}, "
                                    f"loss limit {money(loss, currency)}: you risk "
                                    f"{money(loss, currency)} to win {money(goal, currency)}, and "
                                    f"on average it loses "
                                    f"{money(-grid.expected_result[best], currency)} per "
                                    f"session)"))
    pct = f"{100 * min_chance:g}%"
    if cheap is not None:
        goal, loss = grid.setting(cheap)
        handles.append(Line2D([], [], marker="D", markersize=9, linestyle="none",
                              markerfacecolor="white", markeredgecolor="black",
                              label=f"best price: the least expected loss with at least a {pct} "
                                    f"chance, {money(-grid.expected_result[cheap], currency)} "
                                    f"per session\n(goal {money(goal, currency)}, loss limit "
                                    f"{money(loss, currency)}; chance "
                                    f"{percent(grid.goal[cheap])})"))
    else:
        handles.append(Line2D([], [], linestyle="none",
                              label=f"no best price: no setting reaches the goal with a {pct} "
                                    "chance"))
    handles.append(Line2D([], [], color="white", linestyle="--", linewidth=1.2,
                          path_effects=[patheffects.withStroke(linewidth=2.6, foreground="black")],
                          label=f"where the chance of the goal is {pct}"))
    if no_spin.any():
        handles.append(Patch(color=NO_SPIN,
                             label="no spin: the loss limit is below the first stake"))
    if grid.too_large:
        handles.append(Patch(color=TOO_LARGE, label="too large for the exact method"))
    fig.legend(handles=handles, loc="outside lower center", ncols=2, fontsize="small",
               frameon=False)
    return fig


def _flat(color: str) -> Any:
    from matplotlib.colors import ListedColormap

    return ListedColormap([color])


def save_grid_chart(path: str, grid: OddsGrid, title: str, currency: str = "",
                    min_chance: float = 0.5, dpi: int = 100) -> Any:
    """Writes the heatmaps to `path` (PNG by its name) and returns the figure."""
    fig = build_grid_figure(grid, title, currency, min_chance)
    fig.savefig(path, dpi=dpi)
    return fig

