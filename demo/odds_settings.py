"""The session a form sets up, read for its exact odds: the table (and its straight-up limit
in the chosen currency), the amounts as the demo checks them, and the numbers and progression
read from the form's texts by Orvane itself, as live play reads them. Also where a played
session's final balance falls among the session's final balances."""

import argparse
import dataclasses

import core
import virtual_table

# What the odds of a form take, as the page sends them.
QUERY_FIELDS = ("casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss",
                "numbers", "progression")
MAX_TEXT = 400        # characters of one field: far more than 37 numbers or a long progression
LABELS = {"base_unit": "Base unit", "initial_balance": "Balance", "goal": "Goal",
          "max_loss": "Loss limit"}


class SettingsProblem(Exception):
    """A setting that cannot be read or played, said for the player."""


@dataclasses.dataclass
class Session:
    spec: object
    currency: str
    base_unit: object
    initial_balance: object
    goal: object
    max_loss: object
    numbers: list             # as live play reads them; empty: it plays 1 to 13
    progression: list         # as live play reads it; empty: the Fibonacci default
    note: str = None          # the table played instead of an unknown one

    @property
    def straight_up_limit(self):
        return self.spec.limits[self.currency][0]

    def odds_kwargs(self):
        """The arguments of orvane_odds.session_odds for this session."""
        return {"base_unit": self.base_unit, "initial_balance": self.initial_balance,
                "goal": self.goal, "max_loss": self.max_loss, "numbers": list(self.numbers),
                "progression": list(self.progression) or None,
                "straight_up_limit": self.straight_up_limit}

    def table_facts(self):
        return {"casino": self.spec.casino, "table": self.spec.name, "currency": self.currency,
                "base_unit": self.base_unit, "base_units": list(self.spec.base_units[self.currency]),
                "straight_up_limit": self.straight_up_limit,
                "numbers": self.numbers or list(range(1, 14)), "numbers_default": not self.numbers,
                "progression": self.progression, "note": self.note}


def read_strategy_texts(numbers_text, progression_text):
    """The numbers and the progression as Orvane reads them from a saved form."""
    return strategy_of_form({"orvane_numbers": numbers_text, "orvane_progression": progression_text},
                            hint=" (give multipliers like 1,2,4)")


def strategy_of_form(form, hint=""):
    """The numbers and the progression of a saved form, as live play reads that form."""
    import Orvane

    fields = {k: form[k] for k in ("orvane_numbers", "orvane_progression") if k in form}
    try:
        return Orvane.process_orvane_data(fields)
    except ValueError as error:
        raise SettingsProblem(f"Progression: {error}{hint}") from None


def landing(session, odds, final_balance):
    """Where a played session's final balance falls in its exact distribution."""
    return {"odds": odds, "currency": session.currency, "final": final_balance,
            "start": session.initial_balance, "goal": session.goal, "max_loss": session.max_loss,
            "straight_up_limit": session.straight_up_limit,
            "at_least": at_least(odds["distribution"], final_balance),
            "at_most": at_most(odds["distribution"], final_balance)}


def landing_of_play(worker, form, spec, currency, base_unit, initial_balance, goal, max_loss,
                    final_balance):
    """The session a play was (its form's numbers and progression, the table's limit) and where
    its final balance falls in its exact distribution, the odds computed by `worker`; raises
    SettingsProblem or the worker's OddsUnavailable where they cannot be had."""
    numbers, progression = strategy_of_form(form)
    session = Session(spec, currency, base_unit, initial_balance, goal, max_loss, numbers, progression)
    return session, landing(session, worker.compute(session.odds_kwargs()), final_balance)


def find_spec(casino, table, fallback):
    """The virtual table named in the form, or `fallback` with a note saying so."""
    try:
        return virtual_table.find_table(table.strip(), casino.strip()), None
    except LookupError:
        return fallback, (f"no virtual table {table.strip()!r} at {casino.strip()!r}: "
                          f"played at {fallback.name!r} ({fallback.casino})")


def read_query(query, fallback_spec):
    """The session of an odds query (every field of QUERY_FIELDS, as text);
    SettingsProblem for what it cannot be."""
    missing = [name for name in QUERY_FIELDS if name not in query]
    if missing:
        raise SettingsProblem(f"missing field{'s' * (len(missing) > 1)}: {', '.join(missing)}")
    for name in QUERY_FIELDS:
        if len(query[name]) > MAX_TEXT:
            raise SettingsProblem(f"{name}: more than {MAX_TEXT} characters")
    spec, note = find_spec(query["casino"], query["table"], fallback_spec)
    currency = query["currency"].strip()
    if currency not in spec.chips:
        raise SettingsProblem(f"{spec.name!r} has no chips in {currency!r} "
                              f"(it plays {', '.join(spec.currencies)})")
    amounts = {}
    for name in ("base_unit", "initial_balance", "goal", "max_loss"):
        text = query[name]
        if not text.strip():
            raise SettingsProblem(f"{LABELS[name]}: give an amount (like 0.5 or 100)")
        try:
            amounts[name] = core.amount(text)
        except argparse.ArgumentTypeError as error:
            raise SettingsProblem(f"{LABELS[name]}: {error}") from None
    numbers, progression = read_strategy_texts(query["numbers"], query["progression"])
    session = Session(spec, currency, numbers=numbers, progression=progression, note=note, **amounts)
    check_playable(session)
    return session


def check_playable(session):
    """SettingsProblem when the table would refuse the session before its first bet."""
    try:
        problem = core.settings_problem(session.spec, session.currency, session.base_unit,
                                        session.initial_balance, session.max_loss,
                                        ",".join(repr(float(m)) for m in session.progression))
    except (ValueError, TypeError, OverflowError):  # an entry no stake can be made of
        raise SettingsProblem("Progression: every multiplier must be a finite number "
                              "(like 1, 2 or 2.5)") from None
    if problem:
        raise SettingsProblem(problem.replace("argument --", "").replace("base-unit", "Base unit")
                              .replace("loss-limit", "Loss limit"))


def at_least(distribution, balance):
    """The chance of a final balance of `balance` or more (to the cent)."""
    cents = round(balance * 100)
    return sum(chance for value, chance in distribution if round(value * 100) >= cents)


def at_most(distribution, balance):
    """The chance of a final balance of `balance` or less (to the cent): its cumulative chance."""
    cents = round(balance * 100)
    return sum(chance for value, chance in distribution if round(value * 100) <= cents)
