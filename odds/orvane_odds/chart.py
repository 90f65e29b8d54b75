"""The chart of the chance against the base unit: the exact curve, with the simulated estimates
and their 95% intervals drawn over it; given a session, its exact chances beside them and,
below, the distribution of its final balance."""

import math
import textwrap
from typing import NamedTuple

from _orvane_odds import ProblemTooLarge, goal_probability

from .money import percent


def curve_units(base_units, points=200):
    """Base units from the smallest to the largest of `base_units`, evenly spaced on a log
    scale and rounded to cents (amounts a table could offer), with the listed ones included."""
    units = sorted({float(u) for u in base_units if u > 0})
    if not units:
        return []
    lo, hi = math.log(units[0]), math.log(units[-1])
    dense = {round(math.exp(lo + (hi - lo) * i / (points - 1)), 2) for i in range(points)}
    return sorted({u for u in dense if u > 0} | set(units))


def exact_curve(base_units, initial_balance, goal, max_loss, points=200):
    """[(base unit, exact chance in percent)] along curve_units; too large ones are left out."""
    curve = []
    for unit in curve_units(base_units, points):
        try:
            curve.append((unit, 100 * goal_probability(unit, initial_balance, goal, max_loss)))
        except ProblemTooLarge:
            pass
    return curve


def build_figure(rows, curve, initial_balance, goal, max_loss, session=None):
    """A matplotlib Figure: the exact curve, the rows' exact points, the estimates with their
    intervals as error bars. `session` (a Session: its rows, the base unit to show and what
    it plays) adds the session's exact chances and, below, its final-balance distribution."""
    from matplotlib.figure import Figure

    fig = Figure(figsize=(8, 5) if session is None else (8, 11), layout="constrained")
    ax = fig.add_subplot(1 if session is None else 2, 1, 1)
    if curve:
        xs, ys = zip(*curve)
        model = "exact chance" if session is None else \
            "exact chance, 13 numbers, Fibonacci, no limit (the estimate's model)"
        ax.plot(xs, ys, color="tab:blue", linewidth=1.2, label=model)
    exact = [(float(r.base_unit), 100 * r.chance) for r in rows if r.chance is not None]
    if exact:
        # Hollow and on top: the estimates and the session's marks at the same base unit
        # stay in sight inside the ring.
        ax.plot(*zip(*exact), "o", color="tab:blue", markersize=11, markerfacecolor="none",
                markeredgewidth=1.5, zorder=5, label="exact, listed base units")
    est = [r for r in rows if r.estimate is not None]
    if est:
        ax.errorbar([float(r.base_unit) for r in est], [r.estimate for r in est],
                    yerr=[[r.estimate - r.low for r in est], [r.high - r.estimate for r in est]],
                    fmt="s", color="tab:orange", markersize=4, capsize=3,
                    label="1000-run estimate, 95% interval")
    if session is not None:
        played = [(float(r.base_unit), 100 * r.odds.goal) for r in session.rows
                  if r.odds is not None]
        if played:
            ax.plot(*zip(*played), "x", color="tab:green", markersize=7, markeredgewidth=1.5,
                    zorder=4, label="exact chance of your session, as live play plays it")
    best = _best_row(rows if session is None else session.rows)
    if best is not None:
        unit, chance = best
        whose = "best base unit" if session is None else "best base unit for your session"
        ax.axvline(unit, color="tab:red", linestyle="--", linewidth=1, zorder=1,
                   label=f"{whose}: {unit:g} ({percent(chance)})")
    ax.set_xscale("log")
    # Base units as amounts (0.5, 2), not as powers of ten (5 x 10^-1).
    ax.xaxis.set_major_formatter(_amount_formatter(True))
    ax.xaxis.set_minor_formatter(_amount_formatter(False))  # labelled on short axes only
    ax.set_xlabel("base unit")
    ax.set_ylabel("chance of reaching the goal (%)")
    ax.set_title(f"Balance {initial_balance}, goal +{goal}, loss limit {max_loss}")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize="small" if session is not None else None)
    if session is not None:
        _draw_session(fig.add_subplot(2, 1, 2), session, initial_balance, goal, max_loss)
    return fig


def _best_row(rows):
    """(base unit, chance) of the highest exact chance, the first among equals."""
    best = None
    for r in rows:
        chance = getattr(r, "chance", None)
        if chance is None and getattr(r, "odds", None) is not None:
            chance = r.odds.goal
        if chance is not None and chance > 0 and (best is None or chance > best[1]):
            best = (float(r.base_unit), chance)
    return best


def _amount_formatter(only_decades):
    """Log-axis labels as amounts (0.5, 2) rather than powers of ten (5 x 10^-1); the log
    formatter still decides which ticks get one."""
    from matplotlib.ticker import LogFormatter

    class AmountFormatter(LogFormatter):
        def __call__(self, x, pos=None):
            return f"{x:g}" if super().__call__(x, pos) else ""

    return AmountFormatter(labelOnlyBase=only_decades)


class Session(NamedTuple):
    rows: list            # SessionRow per base unit
    shown: object         # the SessionRow whose distribution is drawn (its odds not None)
    setup: str            # what the session plays, as describe_setup says it


def _draw_session(ax, session, initial_balance, goal, max_loss):
    from .distribution_chart import draw_distribution

    draw_distribution(ax, session.shown.odds, initial_balance, goal, max_loss)
    setup = "\n".join(textwrap.wrap(session.setup, 90))
    ax.set_title(f"Final balance of a session at base unit {session.shown.base_unit}\n{setup}",
                 fontsize="medium")


def save_chart(path, rows, initial_balance, goal, max_loss, points=200, session=None):
    """Writes the chart for `rows` (and `session`, if given) to `path` (PNG by its name) and
    returns the figure."""
    curve = exact_curve([r.base_unit for r in rows], initial_balance, goal, max_loss, points)
    fig = build_figure(rows, curve, initial_balance, goal, max_loss, session)
    fig.savefig(path, dpi=100)
    return fig
