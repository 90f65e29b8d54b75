"""The exact figures beside the simulated estimates: rows for a list of base units, and the
text a host or the command line shows for them."""

from typing import NamedTuple, Optional

from _orvane_odds import ProblemTooLarge, expected_spins, goal_probability
from _orvane_odds import estimate_interval as _estimate_interval

from .money import percent

RUNS = 1000  # runs behind one Orvane_Percentage estimate


class OddsRow(NamedTuple):
    base_unit: object            # the caller's object, unchanged
    eligible: bool               # offered by the base-unit search (not above goal, balance, loss)
    chance: Optional[float]      # exact, 0 to 1; None when too large for the exact method
    spins: Optional[float]       # expected spins of a run; None with chance
    estimate: Optional[float]    # simulated percentage; None when not estimated
    low: Optional[float]         # its 95% interval, in percent
    high: Optional[float]
    note: str = ""               # why a figure is missing


def orvane_estimate(base_unit, initial_balance, goal, max_loss):
    """The estimate of the Orvane module (1000 runs on the shared random generator)."""
    import Orvane

    return Orvane.Orvane_Percentage(base_unit, initial_balance, goal, max_loss, "orvane_odds", True)


def odds_table(base_units, initial_balance, goal, max_loss, estimate=orvane_estimate):
    """One OddsRow per base unit, in order. `estimate(base_unit, initial_balance, goal,
    max_loss)` gives a percentage from 1000 runs, or pass None for exact figures only."""
    rows = []
    for unit in base_units:
        eligible = bool(unit <= goal and unit <= initial_balance and unit <= max_loss)
        note = ""
        try:
            chance = goal_probability(unit, initial_balance, goal, max_loss)
            spins = expected_spins(unit, initial_balance, goal, max_loss)
        except ProblemTooLarge as e:
            chance = spins = None
            note = str(e)
        pct = low = high = None
        if estimate is not None:
            pct = estimate(unit, initial_balance, goal, max_loss)
            low, high = _estimate_interval(pct, RUNS)
        rows.append(OddsRow(unit, eligible, chance, spins, pct, low, high, note))
    return rows


def describe_estimate(percentage, runs=RUNS):
    """'73.4% (70.6 to 76.0)': a simulated percentage with its 95% interval."""
    low, high = _estimate_interval(percentage, runs)
    return f"{percentage:.1f}% ({low:.1f} to {high:.1f})"


def compare_estimate(percentage, base_unit, initial_balance, goal, max_loss, runs=RUNS):
    """'71.8% (69.0 to 74.5), exact 72.95%': an estimate beside the exact chance."""
    exact = goal_probability(base_unit, initial_balance, goal, max_loss)
    return f"{describe_estimate(percentage, runs)}, exact {percent(exact)}"


def format_table(rows):
    """The rows as a text table, one line per base unit, with a footnote for base units the
    search does not offer and for figures too large to compute."""
    header = ("base unit", "exact chance", f"{RUNS}-run estimate", "95% interval", "expected spins")
    lines = []
    for row in rows:
        unit = f"{row.base_unit}" + ("" if row.eligible else " *")
        exact = "too large" if row.chance is None else percent(row.chance)
        spins = "-" if row.spins is None else f"{row.spins:.1f}"
        if row.estimate is None:
            est = interval = "-"
        else:
            est = f"{row.estimate:.1f}%"
            interval = f"{row.low:.1f} to {row.high:.1f}"
        lines.append((unit, exact, est, interval, spins))
    widths = [max(len(h), *(len(line[i]) for line in lines)) if lines else len(h)
              for i, h in enumerate(header)]
    out = ["  ".join(h.rjust(w) for h, w in zip(header, widths))]
    out += ["  ".join(c.rjust(w) for c, w in zip(line, widths)) for line in lines]
    if any(not row.eligible for row in rows):
        out.append("* not offered by the base-unit search: above the goal, the balance or the "
                   "loss limit")
    for row in rows:
        if row.note:
            out.append(f"{row.base_unit}: {row.note}")
    return "\n".join(out)
