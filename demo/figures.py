"""How the demo writes a chance and a result for the player, on the terminal and in the result
page: as the odds' own command line writes them (never "-0.00", a chance that is not 0 or 1
never as 0.00% or 100.00%)."""

from orvane_odds.money import percent, percent_range, signed

__all__ = ["percent", "percent_range", "signed"]
