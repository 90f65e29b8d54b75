"""The session a form sets up, read for its exact odds: the table (and its straight-up limit
in the chosen currency), the amounts as the demo checks them, and the numbers and progression
read from the form's texts by Orvane itself, as live play reads them. Also where a played
session's final balance falls among the session's final balances."""

import argparse
import dataclasses
import math

import core
import stake_check
import virtual_table
from orvane_odds.money import money
from orvane_odds.session import extend_progression
# How many numbers live play plays (1 to 13) when the form gives none.
from orvane_odds.session import DEFAULT_NUMBERS as DEFAULT_COUNT

# What the odds of a form take, as the page sends them.
QUERY_FIELDS = ("casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss",
                "numbers", "progression")
# Characters of one field: far more than 37 numbers; a progression of 300 entries (a
# suggestion can be that long).
MAX_TEXT = 2000
PLAYED_STEPS = 12     # steps of the progression shown as played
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
    reading: dict = None      # what was typed, as it will be played (see `reading`)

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


def reading(numbers_text, progression_text, numbers, progression):
    """What will be played of the typed numbers and progression: `numbers` as played (1 to 13
    when none could be read), `progression` as played (its first PLAYED_STEPS steps, the
    extension by the sum of the two before included; `typed_steps` of them come from the
    text), and `warnings`, one plain sentence for each thing typed that is not played as typed
    (empty when what was typed is what will be played)."""
    warnings = number_warnings(numbers_text, numbers)
    steps = extend_progression(progression or None, PLAYED_STEPS)
    kept = [m for m in (float(x) for x in progression) if m >= 0] if progression else []
    warnings += progression_warnings(progression_text, progression)
    return {"numbers": list(numbers) or list(range(1, DEFAULT_COUNT + 1)),
            "numbers_default": not numbers, "progression": steps[:PLAYED_STEPS],
            "typed_steps": max(len(kept), 2),
            "warnings": warnings}


def _typed_pieces(text):
    return [p.strip() for p in text.replace(";", ",").split(",") if p.strip()]


def number_warnings(text, numbers):
    """Why each typed piece that is not played as typed is left out or changed."""
    if not text.strip():
        return []
    if not numbers:
        pieces = text.split()
        hint = (" Separate them with commas, like " + ",".join(pieces[:3]) + "."
                if len(pieces) > 1 and all(p.isdigit() for p in pieces) else
                " Type them with commas between, like 7,17,27.")
        return [f"Your numbers could not be read, so Orvane plays 1 to 13.{hint}"]
    warnings, seen = [], set()
    for piece in _typed_pieces(text):
        try:
            value = int(piece)
        except ValueError:
            try:
                value = float(piece)
            except ValueError:
                value = None
            if value is not None and math.isfinite(value) and int(value) in numbers \
                    and int(value) not in seen:
                warnings.append(f"{piece} is not a whole number; Orvane plays it as {int(value)}")
                seen.add(int(value))
            elif value is not None:
                warnings.append(f"{piece} is not a whole number and is left out")
            else:
                warnings.append(f"{piece!r} is not a number from 0 to 36 and is left out")
            continue
        if not 0 <= value <= 36:
            warnings.append(f"{piece} is not on the wheel (0 to 36) and is left out")
        elif value in seen:
            warnings.append(f"{value} is typed more than once; it is played once")
        elif value not in numbers:
            warnings.append(f"{piece!r} is left out")
        seen.add(value)
    return warnings


def progression_warnings(text, progression):
    """The typed multipliers that live play leaves out (below 0), and a text that gives none."""
    if not text.strip():
        return []
    if not _typed_pieces(text.strip().strip("[]()").strip()) or \
            not any(m >= 0 for m in (float(x) for x in progression)):
        return ["No multiplier of 0 or more could be read, so Orvane plays the Fibonacci "
                "progression 1, 1, 2, 3, 5, 8, ..."]
    return [f"The multiplier {m:g} is below 0 and is left out" for m in
            (float(x) for x in progression) if not m >= 0]


def read_strategy_texts(numbers_text, progression_text):
    """The numbers and the progression as Orvane reads them from a saved form."""
    return strategy_of_form({"orvane_numbers": numbers_text, "orvane_progression": progression_text})


def strategy_of_form(form):
    """The numbers and the progression of a saved form, as live play reads that form."""
    import Orvane

    fields = {k: form[k] for k in ("orvane_numbers", "orvane_progression") if k in form}
    try:
        return Orvane.process_orvane_data(fields)
    except ValueError:
        raise SettingsProblem(progression_problem(fields.get("orvane_progression"))) from None


def progression_problem(value):
    """What is wrong with a progression live play cannot read, in the player's words."""
    text = value if isinstance(value, str) else str(value)
    bad = []
    for piece in _typed_pieces(text):
        try:
            float(piece)
        except ValueError:
            bad.append(piece)
    what = (f"{bad[0]!r} is not a number" if len(bad) == 1 else
            f"{', '.join(repr(b) for b in bad[:3])} are not numbers" if bad else
            f"{text.strip()!r} cannot be read")
    return (f"Progression: {what}. Type the multipliers with commas between them, like 1, 2, 4 "
            "(or leave it empty for the Fibonacci progression).")


def plain_unavailable(why, seconds):
    """The odds worker's reason for giving no odds, said for the player."""
    message = why.message
    if message.startswith("too large a setting to work out here"):
        return (f"These settings take longer than {seconds:g} s to work out here. A larger base "
                "unit (fewer, bigger steps), a smaller goal or loss limit, or fewer numbers makes "
                "them quicker.")
    if message.startswith("too large a setting for the exact odds"):
        return ("These settings are too large for the exact odds. A larger base unit or smaller "
                "amounts make them smaller.")
    prefix = "the odds of this setting cannot be worked out: "
    if message.startswith(prefix):
        return f"These settings cannot be played: {message[len(prefix):]}"
    return message[:1].upper() + message[1:]


def landing(session, odds, final_balance):
    """Where a played session's final balance falls in its exact distribution."""
    return {"odds": odds, "currency": session.currency, "final": final_balance,
            "start": session.initial_balance, "goal": session.goal, "max_loss": session.max_loss,
            "straight_up_limit": session.straight_up_limit,
            "at_least": at_least(odds["distribution"], final_balance),
            "at_most": at_most(odds["distribution"], final_balance),
            **shares(odds["distribution"], final_balance)}


def shares(distribution, balance):
    """The chances of ending better than, the same as (to the cent) and worse than `balance`:
    they add up to 1."""
    cents = round(balance * 100)
    parts = {"better": 0.0, "same": 0.0, "worse": 0.0}
    for value, chance in distribution:
        other = round(value * 100)
        parts["better" if other > cents else "same" if other == cents else "worse"] += chance
    return parts


def shown_shares(parts):
    """The three shares as percentages to 2 decimals that add up to exactly 100.00% (the
    hundredths left over go to the largest remainders); a share that is not 0 or 1 never shows
    as 0.00% or 100.00%."""
    keys = ("better", "same", "worse")
    total = sum(parts[k] for k in keys) or 1.0
    exact = {k: parts[k] / total * 10000 for k in keys}
    whole = {k: math.floor(exact[k]) for k in keys}
    left = 10000 - sum(whole.values())
    for k in sorted(keys, key=lambda k: exact[k] - whole[k], reverse=True)[:left]:
        whole[k] += 1
    shown = {}
    for k in keys:
        if whole[k] == 0 and parts[k] > 0:
            shown[k] = "under 0.01%"
        elif whole[k] == 10000 and parts[k] < total:
            shown[k] = "over 99.99%"
        else:
            shown[k] = f"{whole[k] / 100:.2f}%"
    return shown


def headline(final, start, currency, parts):
    """The plain fact of a played session and how it compares: 'You lost 389.00 EUR; 2.20% of
    sessions with these settings end worse'."""
    shown = shown_shares(parts)
    cents = round((final - start) * 100)
    if cents < 0:
        if not parts["worse"]:
            return (f"You lost {-cents / 100:.2f} {currency}; no session with these settings ends "
                    "worse.")
        return f"You lost {-cents / 100:.2f} {currency}; {shown['worse']} of sessions with these settings end worse."
    if cents > 0:
        if not parts["better"]:
            return (f"You won {cents / 100:.2f} {currency}; no session with these settings ends "
                    "better.")
        return f"You won {cents / 100:.2f} {currency}; {shown['better']} of sessions with these settings end better."
    return f"You ended where you started; {shown['same']} of sessions with these settings end the same."


def shares_line(parts):
    """'X% of sessions with these settings end better, Y% the same, Z% worse'."""
    shown = shown_shares(parts)
    return (f"{shown['better']} of sessions with these settings end better, {shown['same']} the "
            f"same, {shown['worse']} worse")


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


def query_of_form(form, base_unit, defaults):
    """The odds query of a submitted form: its own texts, the command line's `defaults`
    (casino, table, currency, amounts) for fields it lacks, and the base unit chosen."""
    spec = defaults.spec
    given = {"casino": spec.casino, "table": spec.name, "currency": defaults.currency,
             "initial_balance": defaults.balance, "goal": defaults.goal,
             "max_loss": defaults.loss_limit, "orvane_numbers": "", "orvane_progression": ""}
    text = {k: (lambda v: v if isinstance(v, str) else str(v))(form.get(k, v)) for k, v in given.items()}
    return {"casino": text["casino"], "table": text["table"], "currency": text["currency"],
            "base_unit": str(base_unit), "initial_balance": text["initial_balance"],
            "goal": text["goal"], "max_loss": text["max_loss"],
            "numbers": text["orvane_numbers"], "progression": text["orvane_progression"]}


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
    session.reading = reading(query["numbers"], query["progression"], numbers, progression)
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
    problem = first_stake_problem(session) or stake_check.stakes_problem(
        session.spec, session.currency, session.base_unit, session.goal, session.max_loss,
        len(session.numbers) or DEFAULT_COUNT, session.progression)
    if problem:
        raise SettingsProblem(problem)


def first_stake_problem(session):
    """Why the first spin could not be played (live play would stop before it, play nothing
    and still send a report), or None."""
    fib = extend_progression(session.progression or None, 2)
    per_number = round(session.base_unit * fib[0], 2)
    count = len(session.numbers) or DEFAULT_COUNT
    total = round(per_number * count, 2)
    cur = session.currency
    if total > session.max_loss:
        return (f"The first stake, {total:.2f} {cur} ({per_number:.2f} on each of {count} "
                f"number{'s' * (count > 1)}), is over your loss limit of "
                f"{money(session.max_loss, cur)}: nothing would be played. Raise the loss "
                "limit, or choose a smaller base unit or fewer numbers.")
    if per_number > session.straight_up_limit:
        return (f"The first stake per number, {per_number:.2f} {cur}, is over the table's limit "
                f"of {session.straight_up_limit} {cur} per number: nothing would be played. "
                "Choose a smaller base unit or first multiplier.")
    return None


def at_least(distribution, balance):
    """The chance of a final balance of `balance` or more (to the cent)."""
    cents = round(balance * 100)
    return sum(chance for value, chance in distribution if round(value * 100) >= cents)


def at_most(distribution, balance):
    """The chance of a final balance of `balance` or less (to the cent): its cumulative chance."""
    cents = round(balance * 100)
    return sum(chance for value, chance in distribution if round(value * 100) <= cents)
