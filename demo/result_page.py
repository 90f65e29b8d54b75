"""The page the player sees after a play in the browser: the outcome, the summary as a table,
the balance curve beside the session's final balance marked on the exact distribution of the
session it was, and the form the host saved, field by field. Files of this machine (the
chart's, the record's, the message's) are shown by what they hold, never by their paths."""

import html
import json

import odds_settings
from figures import percent as _percent, signed

PREFIX = "/__host__/"

# The page's own names for the fields of its form.
FORM_LABELS = {"casino": "Casino", "table": "Table", "currency": "Currency",
               "initial_balance": "Balance", "goal": "Goal", "max_loss": "Loss limit",
               "strategy": "Strategy", "orvane_numbers": "Orvane numbers",
               "orvane_progression": "Orvane progression",
               "trackYourFavNumber_center": "Favourite number (Quads)"}
EMPTY_MEANS = {"orvane_progression": "empty: the Fibonacci sequence",
               "orvane_numbers": "empty: the numbers 1 to 13"}
# Fields of other strategies, saved with every form: shown only when they hold something.
OTHER_STRATEGIES = {"trackYourFavNumber_center"}
# Rows of the summary that a player rarely needs: behind the "Details" toggle.
DETAIL_ROWS = {"checks", "record", "message", "duration"}

esc = html.escape


def _json_in_html(value):
    """JSON that cannot end the <script> element it stands in."""
    return (json.dumps(value).replace("<", "\\u003c").replace(">", "\\u003e")
            .replace("&", "\\u0026"))


def summary_table(rows, table_id="summary"):
    parts = [f"<table class='summary-table' id='{table_id}'><tbody>"]
    for key, label, text, details in rows:
        parts.append(f"<tr data-row='{esc(key)}'><th scope='row'>{esc(label)}</th><td>{esc(text)}")
        if details:
            parts.append("<ul>" + "".join(f"<li>{esc(d)}</li>" for d in details) + "</ul>")
        parts.append("</td></tr>")
    parts.append("</tbody></table>")
    return "".join(parts)


def form_table(form):
    """The saved form, one row a field; each cell keeps the text as saved in data-value."""
    parts = ["<table class='summary-table' id='saved_form'><tbody>"]
    for key, value in form.items():
        text = value if isinstance(value, str) else json.dumps(value)
        if key in OTHER_STRATEGIES and not text.strip():
            continue
        label = FORM_LABELS.get(key, key)
        shown = text if text.strip() else f"({EMPTY_MEANS.get(key, 'empty')})"
        parts.append(f"<tr><th scope='row'>{esc(label)}</th><td data-field='{esc(key, quote=True)}' "
                     f"data-value='{esc(text, quote=True)}'>{esc(shown)}</td></tr>")
    parts.append("</tbody></table>")
    return "".join(parts)


def odds_section(landing):
    """Where the session landed (its final balance on the exact distribution) and the odds of
    that session: two panels."""
    odds, cur = landing["odds"], landing["currency"]
    final = landing["final"]
    chart = {"distribution": odds["distribution"], "currency": cur, "start": landing["start"],
             "goal": landing["start"] + landing["goal"], "floor": landing["start"] - landing["max_loss"],
             "mark": final, "markLabel": f"this session {final:.2f}"}
    shown = odds_settings.shown_shares(landing)
    figures = [
        ("Sessions that end better", shown["better"], "better"),
        ("Sessions that end the same", shown["same"], "same"),
        ("Sessions that end worse", shown["worse"], "worse"),
        ("Chance of reaching the goal", _percent(odds["goal"]), "goal"),
        ("Stop: the next stake would pass the loss limit", _percent(odds["loss_stop"]), "loss_stop"),
        (f"Stop: the table's limit per number ({landing['straight_up_limit']} {cur})",
         _percent(odds["limit_stop"]), "limit_stop"),
        ("Expected result per session", signed(odds["expected_result"], cur), "expected_result"),
        ("Expected spins", f"{odds['expected_spins']:.2f}", "expected_spins"),
    ]
    rows = "".join(f"<tr><th scope='row'>{esc(label)}</th><td id='odds-{key.replace('_', '-')}'>"
                   f"{esc(value)}</td></tr>" for label, value, key in figures)
    chart_panel = (
        "<section class='panel' id='distribution_panel'><h2>Where this session landed</h2>"
        f"<p class='landing' id='landing'>"
        f"{esc(odds_settings.headline(final, landing['start'], cur, landing))}</p>"
        f"<p id='shares'>{esc(odds_settings.shares_line(landing))}.</p>"
        "<div class='odds-chart' id='result-distribution' data-odds-chart='result-odds'></div>"
        f"<script type='application/json' id='result-odds'>{_json_in_html(chart)}</script>"
        "</section>")
    loss = -odds["expected_result"]
    figures_panel = (
        "<section class='panel' id='odds_figures_panel'><h2>The odds of this session</h2>"
        f"<table class='summary-table' id='result-odds-figures'><tbody>{rows}</tbody></table>"
        "<p class='note'>" + esc(
            f"On average a player loses {loss:.2f} {cur} per session with these settings: 1/37 "
            "of everything staked." if loss >= 0 else
            f"On average a player wins {-loss:.2f} {cur} per session with these settings.")
        + "</p></section>")
    return chart_panel, figures_panel


def page(phase, result, form, plays):
    """The whole page; `result` is the play's (None before the first), `form` the saved one."""
    parts = ["<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'>",
             "<meta name='viewport' content='width=device-width, initial-scale=1'>",
             "<title>Orvane result</title><link rel='icon' href='data:,'>",
             f"<link rel='stylesheet' href='/styles.css'><link rel='stylesheet' href='{PREFIX}odds.css'>",
             "</head><body><div class='app'><header class='app-header'><h1>Roulette Table Assistant</h1>",
             "<p class='subtitle'>The session you played</p></header><main class='content result'>",
             "<section class='panel'>"]
    if result is None:
        parts.append(f"<h2>No result yet</h2><p id='phase'>{esc(phase)}</p></section>")
    else:
        title = "Result" if result["ok"] else "The form was not played"
        parts.append(f"<h2>{title}</h2>")
        if result.get("outcome"):
            rows = {key: text for key, _, text, _ in result.get("rows", [])}
            # The record's label as it is kept, and beside it what it means and what stopped the play.
            parts.append(f"<p class='outcome'>Outcome: <strong id='outcome'>{esc(result['outcome'])}"
                         "</strong>" + (f" <span class='note'>(<span id='outcome-meaning'>"
                                        f"{esc(result['outcome_meaning'])}</span>)</span>"
                                        if result.get("outcome_meaning") else "") + "</p>")
            if rows.get("stopped"):
                parts.append(f"<p class='outcome'>Stopped by: <strong id='stopped-by'>"
                             f"{esc(rows['stopped'])}</strong></p>")
        for note in result.get("notes", []):
            parts.append(f"<p class='note'>{esc(note)}</p>")
        for problem in result.get("problems", []):
            parts.append(f"<p class='problem'>{esc(problem)}</p>")
        rows = result.get("rows") or []
        main = [r for r in rows if r[0] not in DETAIL_ROWS and r[0] not in ("outcome", "stopped")]
        if main:
            parts.append(summary_table(main))
        details = [r for r in rows if r[0] in DETAIL_ROWS]
        if details or "numbers" in result:
            parts.append("<details class='details' id='play-details'><summary>Details</summary>")
            if "numbers" in result:
                numbers = ",".join(str(n) for n in result["numbers"])
                parts.append("<p>Numbers the chips were laid on: <span id='numbers_played'>"
                             f"{esc(numbers) if numbers else 'none'}</span>; spins where the felt "
                             "did not match the stake: "
                             f"<span id='incidents'>{result['incidents']}</span></p>")
            if details:
                parts.append(summary_table(details, "summary-details"))
            parts.append("</details>")
        parts.append("</section>")
        charts = []
        if result.get("chart") or result.get("balances"):
            # Drawn for the width it is shown at; the host's own picture below it.
            line = ""
            if result.get("balances"):
                data = {"balances": result["balances"], "currency": result.get("currency", ""),
                        **result.get("marks", {})}
                line = ("<div class='odds-chart' id='balance-chart' data-odds-chart='balance-data'></div>"
                        f"<script type='application/json' id='balance-data'>{_json_in_html(data)}</script>")
            picture = (f"<details class='details'><summary>The host's chart picture</summary>"
                       f"<img id='chart' alt='balance per spin' src='{PREFIX}chart.png?{plays}'>"
                       "</details>") if result.get("chart") else ""
            charts.append("<section class='panel' id='balance_panel'><h2>Balance per spin</h2>"
                          f"{line}{picture}</section>")
        figures = ""
        if result.get("landing"):
            chart_panel, figures = odds_section(result["landing"])
            charts.append(chart_panel)
        elif result.get("odds_problem"):
            charts.append("<section class='panel'><h2>Where this session landed</h2>"
                          f"<p class='problem' id='odds-problem'>{esc(result['odds_problem'])}</p></section>")
        if charts:
            parts.append("<div class='result-charts'>" + "".join(charts) + "</div>")
        parts.append(figures)
    if form is not None:
        parts.append(f"<section class='panel'><h2>The form as the host saved it</h2>{form_table(form)}</section>")
    parts.append("<p><a href='/' id='back'>Back to the table form</a> (your settings are kept)</p></main></div>"
                 f"<script src='{PREFIX}odds_chart.js'></script></body></html>")
    return "".join(parts)
