"""Amounts as the command line and its charts show them: whole ones without decimals, others
to the cent, never in exponent form (1000000, not 1e+06), with the currency when known."""

from __future__ import annotations

__all__ = ["money", "percent"]


def money(value: float, currency: str = "") -> str:
    """'500', '12.50', '333333.33', '-2.62 EUR'."""
    text = f"{value:.0f}" if float(value).is_integer() else f"{value:.2f}"
    return f"{text} {currency}" if currency else text


def percent(chance: float) -> str:
    """A chance (0 to 1) to 2 decimals in percent; one that is not 0 or 1 never shows as 0.00%
    or 100.00% ('under 0.01%', 'over 99.99%')."""
    if 0 < chance < 0.00005:
        return "under 0.01%"
    if 0.99995 <= chance < 1:
        return "over 99.99%"
    return f"{100 * chance:.2f}%"
