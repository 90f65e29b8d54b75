"""How the demo writes a chance for the player, on the terminal and in the result page."""


def percent(chance):
    """A chance to 2 decimals; one that is not 0 or 1 never shows as 0.00% or 100.00%."""
    if 0 < chance < 0.00005:
        return "under 0.01%"
    if 0.99995 <= chance < 1:
        return "over 99.99%"
    return f"{100 * chance:.2f}%"
