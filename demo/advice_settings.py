"""The table and amounts of an advice query (/__host__/advice): the virtual table as the odds
query finds it, its currency, the amounts as the demo checks them; what orvane_odds.advise
takes for them (the table's base units in that currency and its straight-up limit)."""

import argparse
import dataclasses

import core
import odds_settings
from figures import percent, percent_range

QUERY_FIELDS = ("casino", "table", "currency", "initial_balance", "goal", "max_loss")
LABELS = {"initial_balance": "Balance", "goal": "Goal", "max_loss": "Loss limit"}


@dataclasses.dataclass
class AdviceQuery:
    spec: object
    currency: str
    initial_balance: object
    goal: object
    max_loss: object
    note: str = None          # the table advised on instead of an unknown one

    def advise_kwargs(self):
        """The arguments of orvane_odds.advise at this table."""
        return {"initial_balance": self.initial_balance, "goal": self.goal,
                "max_loss": self.max_loss,
                "base_units": list(self.spec.base_units[self.currency]),
                "straight_up_limit": self.spec.limits[self.currency][0], "top": 3}

    def table_facts(self):
        return {"casino": self.spec.casino, "table": self.spec.name, "currency": self.currency,
                "base_units": list(self.spec.base_units[self.currency]),
                "straight_up_limit": self.spec.limits[self.currency][0], "note": self.note}


def read_query(query, fallback_spec):
    """The AdviceQuery of a query (every field of QUERY_FIELDS, as text);
    odds_settings.SettingsProblem for what it cannot be."""
    missing = [name for name in QUERY_FIELDS if name not in query]
    if missing:
        raise odds_settings.SettingsProblem(
            f"missing field{'s' * (len(missing) > 1)}: {', '.join(missing)}")
    for name in QUERY_FIELDS:
        if len(query[name]) > odds_settings.MAX_TEXT:
            raise odds_settings.SettingsProblem(f"{name}: more than {odds_settings.MAX_TEXT} "
                                                "characters")
    spec, note = odds_settings.find_spec(query["casino"], query["table"], fallback_spec)
    currency = query["currency"].strip()
    if currency not in spec.chips:
        raise odds_settings.SettingsProblem(f"{spec.name!r} has no chips in {currency!r} "
                                            f"(it plays {', '.join(spec.currencies)})")
    amounts = {}
    for name in ("initial_balance", "goal", "max_loss"):
        text = query[name]
        if not text.strip():
            raise odds_settings.SettingsProblem(f"{LABELS[name]}: give an amount (like 0.5 or 100)")
        try:
            amounts[name] = core.amount(text)
        except argparse.ArgumentTypeError as error:
            raise odds_settings.SettingsProblem(f"{LABELS[name]}: {error}") from None
    if amounts["max_loss"] > amounts["initial_balance"]:
        raise odds_settings.SettingsProblem(
            f"Loss limit: {amounts['max_loss']} is above the balance {amounts['initial_balance']}: "
            "the table takes no stake the player does not have")
    return AdviceQuery(spec, currency, note=note, **amounts)


def summary_line(spec, currency, balance, goal, max_loss, seconds):
    """The terminal summary's line on the table played: the best any straight-up system can
    do there, the bound no system can beat, and the best Orvane setting found (worked out in
    a time-capped worker, as the page's advice is)."""
    import odds_worker

    worker = odds_worker.OddsWorker(seconds)
    try:
        advice = worker.advise(AdviceQuery(spec, currency, balance, goal, max_loss).advise_kwargs(),
                               currency)
    except odds_worker.OddsUnavailable as why:
        return f"Best settings:  not available for this table: {why}"
    finally:
        worker.close()
    c = advice["ceiling"]
    ceiling = ""
    if c is not None:
        best = percent_range(c["lower"], c["upper"])  # one figure where it is exact
        ceiling = (f"the best any straight-up system can do at {spec.name}: {best} (no betting "
                   f"system of any kind can beat {percent(c['bound'])}); ")
    if not advice["suggestions"]:
        return f"Best settings:  {ceiling}no Orvane setting plays a spin here"
    return f"Best settings:  {ceiling}the best Orvane setting: {advice['suggestions'][0]['words']}"
