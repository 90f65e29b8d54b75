"""End to end: 2,000 whole plays of Orvane_Strategy at the stand-in host's virtual table per
setting (a virtual clock, no chart, the numbers and progression from the saved form, the
report kept instead of mailed), against session_odds with the table's straight-up limit. The
share of plays that reach the goal and the mean final balance, as the table's own books hold
it, must lie within 4 standard errors of the exact figures: the live loop, the table and the
odds are checked against each other."""

import math

import orvane_odds
import pytest
from support.virtual_table_play import play_form

PLAYS = 2_000

SETTINGS = {
    # name: table, currency, base unit, balance, goal, loss limit, numbers, progression
    "default form": ("Virtual Table 1", "EUR", 1, 500, 100, 400,
                     "1,2,3,4,5,6,7,8,9,10,11,12,13", ""),
    "18 numbers, 1 2 4, limit (cycles)": ("Classic Wheel", "EUR", 10, 10_000, 1_000, 8_000,
                                          ",".join(str(n) for n in range(0, 36, 2)), "1,2,4"),
}


@pytest.mark.parametrize("name", SETTINGS)
def test_whole_plays_at_the_virtual_table_agree_with_the_exact_odds(orvane, table_host, name):
    table, currency, base_unit, balance, goal, max_loss, numbers, progression = SETTINGS[name]
    finals, limit = [], None
    for play in range(PLAYS):
        final, incidents, limit = play_form(orvane, table_host, table, currency, base_unit,
                                            balance, goal, max_loss, numbers, progression,
                                            seed=10_000 + play)
        assert incidents == []
        finals.append(final)
    assert len(table_host.reports) == PLAYS

    exact = orvane_odds.session_odds(base_unit, balance, goal, max_loss,
                                     numbers=[int(n) for n in numbers.split(",")],
                                     progression=[float(x) for x in progression.split(",") if x],
                                     straight_up_limit=limit)
    reached = sum(f >= balance + goal for f in finals) / PLAYS
    se = math.sqrt(exact.goal * (1 - exact.goal) / PLAYS)
    assert abs(reached - exact.goal) <= 4 * se, (name, reached, exact.goal, se)
    mean = sum(finals) / PLAYS
    sd = math.sqrt(sum((f - mean) ** 2 for f in finals) / (PLAYS - 1))
    assert abs(mean - exact.expected_final_balance) <= 4 * sd / math.sqrt(PLAYS), \
        (name, mean, exact.expected_final_balance, sd / math.sqrt(PLAYS))
    # Every final balance the plays met is one the exact distribution holds.
    assert set(finals) <= {b for b, _ in exact.distribution}
