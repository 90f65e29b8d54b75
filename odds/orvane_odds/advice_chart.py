"""The chart of an Advice: every setting tried as a dot, chance of the goal (y) against the
expected result in the table's currency (x); the frontier joined, the suggestions and the
player's own setting marked and labelled; the best any straight-up system can do and the bound
no system can beat as horizontal lines."""

from __future__ import annotations

from typing import Any

from .advice import Advice
from .money import money, percent, percent_range

__all__ = ["build_advice_figure", "save_advice_chart"]


def _label(k: Any, count: int, base_unit: float) -> str:
    return f"{k}: {count} number{'s' * (count != 1)}, base unit {money(base_unit)}"


def _draw(ax: Any, advice: Advice, labels: bool) -> None:
    tried = advice.tried
    ax.scatter([t.expected_result for t in tried], [100 * t.goal for t in tried], s=9,
               color="0.65", label=f"a setting tried ({len(tried)})", zorder=2)
    front = sorted(advice.frontier, key=lambda t: t.expected_result)
    ax.plot([t.expected_result for t in front], [100 * t.goal for t in front], "-o", ms=3,
            lw=1, color="tab:blue", label="frontier: no other tried setting has both a higher "
            "chance and a better result", zorder=3)
    shown = len(advice.suggestions)
    for k, s in enumerate(advice.suggestions, 1):
        x, y = s.odds.expected_result, 100 * s.odds.goal
        ax.scatter([x], [y], s=70, marker="o", facecolor="none", edgecolor="tab:green", lw=2,
                   zorder=5, label="suggested" if k == 1 else None)
        if labels:
            # Suggestions lie close together: their labels stand in a column to the left.
            ax.annotate(_label(k, s.count, s.base_unit), (x, y),
                        xytext=(0.04, 0.95 - 0.06 * (k - 1)), textcoords="axes fraction",
                        fontsize="small", color="tab:green", va="center",
                        arrowprops={"arrowstyle": "-", "color": "tab:green", "lw": 0.6})
    if advice.current is not None:
        c = advice.current
        x, y = c.odds.expected_result, 100 * c.odds.goal
        ax.scatter([x], [y], s=140, marker="*", color="tab:red", zorder=6, label="your setting")
        if labels:
            ax.annotate("you: " + _label("", c.count, c.base_unit)[2:], (x, y),
                        xytext=(0.04, 0.93 - 0.06 * shown), textcoords="axes fraction",
                        fontsize="small", color="tab:red", va="center",
                        arrowprops={"arrowstyle": "-", "color": "tab:red", "lw": 0.6})
    ceiling = advice.ceiling
    if ceiling is not None:
        if ceiling.exact:
            ax.axhline(100 * ceiling.best, color="tab:purple", ls="--", lw=1.2,
                       label=f"the best any straight-up system can do: {percent(ceiling.best)}")
        else:
            ax.axhspan(100 * ceiling.lower, 100 * ceiling.upper, color="tab:purple", alpha=0.25,
                       label="the best any straight-up system can do: " +
                       percent_range(ceiling.lower, ceiling.upper))
        ax.axhline(100 * ceiling.bound, color="black", ls=":", lw=1.2,
                   label=f"no betting system can beat: {percent(ceiling.bound)}")
    ax.grid(True, color="0.9")


def build_advice_figure(advice: Advice, title: str, currency: str = "") -> Any:
    """Two panels: every setting tried, and a close-up of the best of them with the
    suggestions and the player's setting labelled."""
    from matplotlib.figure import Figure

    unit = f" ({currency})" if currency else ""
    fig = Figure(figsize=(14, 6.5), layout="constrained")
    fig.suptitle(title, fontsize="medium")
    whole, close = fig.add_subplot(1, 2, 1), fig.add_subplot(1, 2, 2)
    _draw(whole, advice, labels=False)
    _draw(close, advice, labels=True)
    whole.set_title("every setting tried", fontsize="medium")
    close.set_title("the best of them", fontsize="medium")
    whole.set_ylim(bottom=0)
    marked = [s.odds for s in advice.suggestions]
    if advice.current is not None:
        marked.append(advice.current.odds)
    if marked:
        ys = [100 * o.goal for o in marked]
        if advice.ceiling is not None:
            ys.append(100 * advice.ceiling.bound)
        xs = [o.expected_result for o in marked]
        low, high = min(ys), max(ys)
        pad = max(0.5, 0.1 * (high - low))
        close.set_ylim(low - pad, high + pad)
        left, right = min(xs), max(xs)
        wide = max(1.0, right - left)
        close.set_xlim(left - 1.2 * wide, right + 0.2 * wide)
    for ax in (whole, close):
        ax.set_xlabel(f"expected result per session{unit}")
        ax.set_ylabel("chance of reaching the goal (%)")
    whole.legend(loc="lower left", fontsize="small")
    return fig


def save_advice_chart(path: str, advice: Advice, title: str, currency: str = "") -> None:
    build_advice_figure(advice, title, currency).savefig(path, dpi=110)
