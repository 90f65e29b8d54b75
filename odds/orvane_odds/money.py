"""Amounts as the command line and its charts show them: whole ones without decimals, others
to the cent, never in exponent form (1000000, not 1e+06), with the currency when known. An
amount that rounds to nothing shows as 0, never as -0.00: a result of -0.001 is no loss the
player could see."""

from __future__ import annotations

__all__ = ["cents", "money", "percent", "signed"]


def _unsigned_zero(text: str) -> str:
    # '-0.00' and '-0' (a value that rounds to zero from below) lose their sign.
    return text[1:] if text.startswith("-") and not text.strip("-0.") else text


def cents(value: float) -> str:
    """'12.50', '-2.62', '0.00' (also for -0.004)."""
    return _unsigned_zero(f"{value:.2f}")


def signed(value: float, currency: str = "") -> str:
    """A result to the cent with its sign: '+9.74', '-9.74', '0.00' (no sign on what rounds
    to zero, from either side)."""
    text = cents(value)
    text = "+" + text if float(text) > 0 else text
    return f"{text} {currency}" if currency else text


def money(value: float, currency: str = "") -> str:
    """'500', '12.50', '333333.33', '-2.62 EUR'."""
    text = _unsigned_zero(f"{value:.0f}") if float(value).is_integer() else cents(value)
    return f"{text} {currency}" if currency else text


def percent(chance: float) -> str:
    """A chance (0 to 1) to 2 decimals in percent; one that is not 0 or 1 never shows as 0.00%
    or 100.00% ('under 0.01%', 'over 99.99%')."""
    if 0 < chance < 0.00005:
        return "under 0.01%"
    if 0.99995 <= chance < 1:
        return "over 99.99%"
    return f"{cents(100 * chance)}%"


def percent_range(lower: float, upper: float) -> str:
    """'49.01% to 49.03%'; one figure where both read alike ('over 99.99%')."""
    low, high = percent(lower), percent(upper)
    return low if low == high else f"{low} to {high}"
