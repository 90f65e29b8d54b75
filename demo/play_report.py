"""What a played session's summary adds to the record for the player, the same on the terminal
and on the result page: why it stopped (worked out from the final state: live play records
only an outcome label), what the label means, the base unit and the progression as played."""

import odds_settings
import stop_reason


def progression_text(steps, typed):
    """'1, 2, 4, then 6, 10, 16, ...': the typed entries, then the steps live play adds."""
    shown = [f"{m:g}" for m in steps]
    return ", ".join(shown[:typed]) + (", then " + ", ".join(shown[typed:]) if typed < len(shown)
                                       else "") + ", ..."


def played_setting(form):
    """(numbers, progression, reading) of a saved form, as live play read it;
    odds_settings.SettingsProblem where it cannot be read."""
    numbers, progression = odds_settings.strategy_of_form(form)
    typed = {k: form.get(k, "") for k in ("orvane_numbers", "orvane_progression")}
    texts = [v if isinstance(v, str) else str(v) for v in typed.values()]
    return numbers, progression, odds_settings.reading(texts[0], texts[1], numbers, progression)


def explain(result, form, spec, currency, base_unit, max_loss):
    """Fills result.outcome_meaning and result.explained (rows after the outcome)."""
    if not result.record:
        return
    result.outcome_meaning = stop_reason.meaning(result.record.outcome)
    try:
        numbers, progression, read = played_setting(form)
    except odds_settings.SettingsProblem:
        return
    limit = spec.limits[currency][0]
    state = stop_reason.of_play(result, numbers, progression, base_unit, max_loss, limit)
    why = stop_reason.stopped_by(state, currency)
    if why:
        result.explained.append(("stopped", "Stopped by", why, []))
    count = len(read["numbers"])
    result.explained.append(("base_unit", "Base unit", f"{base_unit} {currency}: the stake on "
                             f"each of the {count} number{'s' * (count != 1)} is the base unit "
                             "times the progression's step", []))
    result.explained.append(("progression", "Progression",
                             progression_text(read["progression"], read["typed_steps"])
                             + (" (the default)" if not form.get("orvane_progression") else ""),
                             []))
