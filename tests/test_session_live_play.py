"""End to end: whole plays of Orvane_Strategy at the stand-in host's virtual table per setting
(a virtual clock, no chart, the numbers and progression from the saved form, the report kept
instead of mailed), against session_odds with the table's straight-up limit. The share of
plays that reach the goal, the share that ends at each likely final balance and the mean final
balance, as the table's own books hold them, must lie within 4 standard errors of the exact
figures: the live loop, the table and the odds are checked against each other. Besides whole
amounts, decimal ones where live play's float stop tests part from the cents (a floor of
1.1 - 0.2 = 0.9000000000000001, 112.2 - 108 = 4.200000000000003) and settings drawn at random
with one or two decimals."""

import math
import random

import orvane_odds
import pytest
from support.virtual_table_play import play_form

from reference_session import FloatLiveRules, simulate_float_session

PLAYS = 2_000

SETTINGS = {
    # name: table, currency, base unit, balance, goal, loss limit, numbers, progression[, plays]
    "default form": ("Virtual Table 1", "EUR", 1, 500, 100, 400,
                     "1,2,3,4,5,6,7,8,9,10,11,12,13", ""),
    "18 numbers, 1 2 4, limit (cycles)": ("Classic Wheel", "EUR", 10, 10_000, 1_000, 8_000,
                                          ",".join(str(n) for n in range(0, 36, 2)), "1,2,4"),
    "0.1 / 1.1 / 5 / 0.2, one number": ("Virtual Table 1", "EUR", 0.1, 1.1, 5, 0.2, "17", "1"),
    "0.1 / 112.2 / 43 / 108, 36 numbers, 1 2 3": (
        "Virtual Table 1", "EUR", 0.1, 112.2, 43, 108, ",".join(str(n) for n in range(1, 37)),
        "1,2,3", 30),
    "0.5 / 60.1 / 47.8 / 21, 30 numbers, 1 2 4": (
        "Virtual Table 1", "EUR", 0.5, 60.1, 47.8, 21, ",".join(str(n) for n in range(30)),
        "1,2,4"),
}
# Spins of table play per drawn setting (its count of plays follows from the mean length of a
# session, estimated by the plain float model of the loop).
SPIN_BUDGET = 12_000


def drawn_settings(seed, count):
    rng = random.Random(seed)
    out = {}
    while len(out) < count:
        decimals = rng.choice((1, 2))
        amount = lambda low, high: round(rng.uniform(low, high), decimals)  # noqa: E731
        base = rng.choice((0.1, 0.5))
        numbers = rng.sample(range(37), rng.randint(1, 36))
        progression = [rng.randint(1, 4) for _ in range(rng.randint(1, 3))]
        balance = amount(5, 80)
        goal, loss = amount(0.5, balance / 2), amount(0.5, balance)
        rules = FloatLiveRules(base, balance, goal, loss, numbers, progression)
        sample = random.Random(seed + len(out))
        spins = sum(simulate_float_session(rules, sample)[2] for _ in range(200)) / 200
        if spins < 1:
            continue  # a session that hardly plays says little
        plays = max(100, min(PLAYS, int(SPIN_BUDGET / spins)))
        out[f"drawn {len(out)}: {base} / {balance} / {goal} / {loss}, {len(numbers)} numbers, "
            f"{progression}"] = ("Virtual Table 1", "EUR", base, balance, goal, loss,
                                 ",".join(map(str, numbers)), ",".join(map(str, progression)), plays)
    return out


SETTINGS |= drawn_settings(2026, 4)


@pytest.mark.parametrize("name", SETTINGS)
def test_whole_plays_at_the_virtual_table_agree_with_the_exact_odds(orvane, table_host, name):
    table, currency, base_unit, balance, goal, max_loss, numbers, progression, *plays = SETTINGS[name]
    plays = plays[0] if plays else PLAYS
    finals, limit = [], None
    for play in range(plays):
        final, incidents, limit = play_form(orvane, table_host, table, currency, base_unit,
                                            balance, goal, max_loss, numbers, progression,
                                            seed=10_000 + play)
        assert incidents == []
        finals.append(final)
    assert len(table_host.reports) == plays

    exact = orvane_odds.session_odds(base_unit, balance, goal, max_loss,
                                     numbers=[int(n) for n in numbers.split(",")],
                                     progression=[float(x) for x in progression.split(",") if x],
                                     straight_up_limit=limit)
    won = sum(report[3] == "Won" for report in table_host.reports) / plays
    se = math.sqrt(exact.goal * (1 - exact.goal) / plays)
    assert abs(won - exact.goal) <= 4 * se, (name, won, exact.goal, se)
    for final, chance in exact.distribution:
        if chance > 0.05:
            share = sum(f == final for f in finals) / plays
            se = math.sqrt(chance * (1 - chance) / plays)
            assert abs(share - chance) <= 4 * se, (name, final, share, chance, se)
    # The standard error of the mean as the exact distribution gives it (a few plays may all end
    # alike, leaving their own spread 0).
    mean = sum(finals) / plays
    expected = exact.expected_final_balance
    sd = math.sqrt(sum(p * (b - expected) ** 2 for b, p in exact.distribution))
    assert abs(mean - expected) <= 4 * sd / math.sqrt(plays) + 1e-9, \
        (name, mean, expected, sd / math.sqrt(plays))
    # Every final balance the plays met is one the exact distribution holds.
    assert set(finals) <= {b for b, _ in exact.distribution}
