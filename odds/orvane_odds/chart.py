"""The chart of the chance against the base unit: the exact curve, with the simulated estimates
and their 95% intervals drawn over it."""

import math

from _orvane_odds import ProblemTooLarge, goal_probability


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


def build_figure(rows, curve, initial_balance, goal, max_loss):
    """A matplotlib Figure: the exact curve, the rows' exact points, the estimates with their
    intervals as error bars."""
    from matplotlib.figure import Figure

    fig = Figure(figsize=(8, 5))
    ax = fig.add_subplot()
    if curve:
        xs, ys = zip(*curve)
        ax.plot(xs, ys, color="tab:blue", linewidth=1.2, label="exact chance")
    exact = [(float(r.base_unit), 100 * r.chance) for r in rows if r.chance is not None]
    if exact:
        ax.plot(*zip(*exact), "o", color="tab:blue", markersize=5, label="exact, listed base units")
    est = [r for r in rows if r.estimate is not None]
    if est:
        ax.errorbar([float(r.base_unit) for r in est], [r.estimate for r in est],
                    yerr=[[r.estimate - r.low for r in est], [r.high - r.estimate for r in est]],
                    fmt="s", color="tab:orange", markersize=4, capsize=3,
                    label="1000-run estimate, 95% interval")
    ax.set_xscale("log")
    ax.set_xlabel("base unit")
    ax.set_ylabel("chance of reaching the goal (%)")
    ax.set_title(f"Balance {initial_balance}, goal +{goal}, loss limit {max_loss}")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    return fig


def save_chart(path, rows, initial_balance, goal, max_loss, points=200):
    """Writes the chart for `rows` to `path` (PNG by its name) and returns the figure."""
    curve = exact_curve([r.base_unit for r in rows], initial_balance, goal, max_loss, points)
    fig = build_figure(rows, curve, initial_balance, goal, max_loss)
    fig.savefig(path, dpi=100)
    return fig
