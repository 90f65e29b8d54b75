"""Amounts as the command line and its charts show them: whole ones without decimals, others
to the cent, never in exponent form (1000000, not 1e+06), with the currency when known."""

from __future__ import annotations

__all__ = ["money"]


def money(value: float, currency: str = "") -> str:
    """'500', '12.50', '333333.33', '-2.62 EUR'."""
    text = f"{value:.0f}" if float(value).is_integer() else f"{value:.2f}"
    return f"{text} {currency}" if currency else text
