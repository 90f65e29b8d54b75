"""The demo's local server front end (demo.py --serve): the installed host page on 127.0.0.1
(local_server.py, which answers only this page and this machine). A form submitted there is
saved into form_data.txt as the host saves it, Orvane plays it at the virtual table, and the
browser is taken to a result page with the chart.

The page's own script only previews the form; when this host serves the page it adds one
script of its own (page_assets/bridge.js) that posts the submitted form to /__host__/form, as
a real host's page hands it to its Python side.

A route is one entry in `routes()`. A script of the host's own is one entry in SCRIPTS: it is
served under PREFIX and added to the page; it talks to the host through
`window.rotandaHost.fetch`, which sends the token.
"""

import argparse
import json
import os
import re
import sys
import threading
import time

import advice_settings
import core
import local_server
import odds_settings
import odds_worker
import play_report
import result_page as result_html
import stake_check
import virtual_table
from local_server import Answer, Refused, Route

PREFIX = "/__host__/"
ODDS_SECONDS = 3.0          # what the odds of one setting may take before they are given up
# The advice tries hundreds of settings (seconds at the virtual tables' defaults): a worker of
# its own, so that it never holds up the odds of the form.
ADVICE_SECONDS = 30.0
ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_assets")


def _asset(name):
    with open(os.path.join(ASSETS, name), encoding="utf-8") as f:
        return f.read()


# The host's own scripts, served under PREFIX and added to the page in this order.
SCRIPTS = {name: _asset(name) for name in ("bridge.js", "odds_chart.js", "odds_panel.js",
                                           "advice_panel.js")}
STYLES = {name: _asset(name) for name in ("odds.css", "advice.css")}
# The bridge finds the token by the server's names for it.
if not all(name in SCRIPTS["bridge.js"] for name in (local_server.TOKEN_META, local_server.TOKEN_HEADER)):
    raise RuntimeError("page_assets/bridge.js does not use the server's token names "
                       f"{local_server.TOKEN_META!r} and {local_server.TOKEN_HEADER!r}")


class State:
    """What the server threads and the playing thread share, under one lock."""

    def __init__(self, spec=None, base_unit=1, worker=None, max_connections=16, advisor=None,
                 max_spins=stake_check.MAX_EXPECTED_SPINS, defaults=None):
        self.spec, self.base_unit = spec, base_unit   # the command line's table and base unit
        self.defaults = defaults      # the command line's settings, for fields a form lacks
        self.worker = worker or odds_worker.OddsWorker(ODDS_SECONDS)
        self.advisor = advisor or odds_worker.OddsWorker(ADVICE_SECONDS)
        # Odds requests never take every connection: the form and its status always get one.
        self.odds_slots = threading.BoundedSemaphore(max(1, max_connections - 2))
        self.max_spins = max_spins
        self.play_base_unit = base_unit               # the one the submitted form chose
        self.lock = threading.Lock()
        self.arrived = threading.Event()
        self.phase = "waiting"        # waiting | playing | done | failed
        self.form = None
        self.form_text = None
        self.form_note = None         # why the form's length could not be checked, if it could not
        self.table = None
        self.result = None            # dict for the result page
        self.plays = 0
        self.deadline = None          # time.monotonic() when serving ends

    def status(self):
        with self.lock:
            table = self.table
            status = {"state": self.phase, "plays": self.plays}
        if table is not None:
            status["spins"] = len(table.spins)
            status["balance"] = virtual_table.show(table.balance)
            status["currency"] = table.currency
        return status


def routes(state, folder):
    """Every route this server answers, besides the page's static files."""

    def page(request):
        with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
            return Answer(200, served_page(f.read(), request.handler.server.token),
                          "text/html; charset=utf-8")

    def chart(request):
        with state.lock:
            path = state.result and state.result.get("chart")
        if not path or not os.path.isfile(path):
            return Answer(404, "no chart yet", "text/plain")
        with open(path, "rb") as f:
            return Answer(200, f.read(), "image/png")

    def form(request):
        form = request.json_body()
        if not isinstance(form, dict):
            raise Refused(400, "the form must be a JSON object")
        for name, value in form.items():
            for text in (name, value):
                # JSON can carry half a UTF-16 pair; no page can show or save it as text.
                if isinstance(text, str) and not _is_text(text):
                    raise Refused(400, f"the form field {name.encode('utf-8', 'backslashreplace').decode()!r} "
                                       "holds a character that is not text (a lone surrogate)")
        unit = request.query.get("base_unit", "")
        try:
            unit = core.amount(unit) if unit.strip() else state.base_unit
        except argparse.ArgumentTypeError as error:
            raise Refused(400, f"base unit: {error}") from None
        with state.lock:
            busy = state.phase == "playing" or state.arrived.is_set()
        if busy:
            raise Refused(409, "a play is running; wait for its result")
        # What the odds panel refuses is refused here, with the panel's reason, and nothing is
        # saved: the player stays at the form. What is only not played as typed is played (the
        # panel asked the player to confirm it).
        note = checked_form(state, form, unit)
        with state.lock:
            if state.phase == "playing" or state.arrived.is_set():
                raise Refused(409, "a play is running; wait for its result")
            # Saved as the host saves it; the strategy reads and empties this file.
            path = core.save_form(form)
            with open(path, encoding="ascii") as f:
                state.form_text = f.read()
            state.form = form
            state.form_note = note
            state.play_base_unit = unit
            state.phase = "playing"
            state.table = None
            state.arrived.set()
        return Answer(202, {"ok": True})       # where it was saved is this machine's business

    def in_a_slot(work, reason):
        """work() in one of the odds requests' slots (never all the connections); what it
        cannot give is refused with its code and reason(why)."""
        if not state.odds_slots.acquire(blocking=False):
            raise Refused(503, "too many odds requests at once; the page asks again")
        try:
            return work()
        except odds_worker.OddsUnavailable as why:
            raise Refused(why.code, reason(why)) from None
        finally:
            state.odds_slots.release()

    def odds(request):
        """The exact odds of the session a form sets up: SessionOdds's fields, and the
        settings as they were read under "settings"."""
        try:
            session = odds_settings.read_query(request.query, state.spec)
        except odds_settings.SettingsProblem as problem:
            raise Refused(400, str(problem)) from None
        # Each new setting the page asks for supersedes the one before.
        odds = in_a_slot(lambda: state.worker.compute(session.odds_kwargs(), supersedable=True),
                         lambda why: odds_settings.plain_unavailable(why, state.worker.seconds))
        # The play of a session this long would be refused: no chance is shown for it.
        problem = stake_check.spins_problem(odds["expected_spins"], session.spec, state.max_spins)
        if problem:
            raise Refused(400, problem)
        return Answer(200, {**odds, "settings": session.table_facts(), "reading": session.reading})

    def advice(request):
        """The best settings at the table and amounts asked: orvane_odds.advise's Advice, each
        suggestion's plain words beside it, and the table as it was read under "settings"."""
        try:
            asked = advice_settings.read_query(request.query, state.spec)
        except odds_settings.SettingsProblem as problem:
            raise Refused(400, str(problem)) from None
        # Each new table or amounts the page asks about supersedes the one before.
        advice = in_a_slot(lambda: state.advisor.advise(asked.advise_kwargs(), asked.currency,
                                                        supersedable=True),
                           lambda why: why.message)
        return Answer(200, {**advice, "settings": asked.table_facts()})

    def tables(request):
        """The virtual tables and the command line's choice: what the odds panel offers."""
        left = None if state.deadline is None else max(0.0, state.deadline - time.monotonic())
        return Answer(200, {
            "seconds_left": left,         # the page says when the server has stopped
            "default": {"casino": state.spec.casino, "table": state.spec.name,
                        "base_unit": state.base_unit},
            "tables": [{"casino": t.casino, "name": t.name, "currencies": list(t.currencies),
                        "base_units": {c: list(u) for c, u in t.base_units.items()},
                        "straight_up_limits": {c: lim[0] for c, lim in t.limits.items()}}
                       for t in virtual_table.TABLES]})

    return [
        Route("GET", "/", page),
        Route("GET", "/index.html", page),
        *(Route("GET", PREFIX + name, lambda r, text=text: Answer(200, text, "text/javascript; charset=utf-8"))
          for name, text in SCRIPTS.items()),
        *(Route("GET", PREFIX + name, lambda r, text=text: Answer(200, text, "text/css; charset=utf-8"))
          for name, text in STYLES.items()),
        # Costly to answer: only for our own page (its token), never for any page's <img>.
        Route("GET", PREFIX + "odds", odds, token=True),
        Route("GET", PREFIX + "advice", advice, token=True),
        Route("GET", PREFIX + "tables", tables),
        Route("GET", PREFIX + "status", lambda r: Answer(200, state.status())),
        Route("GET", PREFIX + "result", lambda r: Answer(200, result_page(state), "text/html; charset=utf-8")),
        Route("GET", PREFIX + "chart.png", chart),
        Route("POST", PREFIX + "form", form, token=True),
    ]


def checked_form(state, form, unit):
    """Refused (400, the reason the odds panel gives) for a form that cannot be played: its
    texts, its amounts, its stakes at the table, its expected length. Else the note that its
    length could not be worked out in time (it is played all the same), or None."""
    try:
        session = odds_settings.read_query(odds_settings.query_of_form(form, unit, state.defaults),
                                           state.spec)
    except odds_settings.SettingsProblem as problem:
        raise Refused(400, str(problem)) from None
    problem, note = stake_check.length_problem(state.worker, session, state.max_spins)
    if problem:
        raise Refused(400, problem)
    return note


def served_page(text, token):
    """Our page with the host's token in its head and the host's scripts at its end."""
    meta = (local_server.token_meta(token)
            + "".join(f'<link rel="stylesheet" href="{PREFIX}{name}">\n' for name in STYLES))
    at = text.find("</head>")
    text = text[:at] + meta + text[at:] if at >= 0 else meta + text
    tag = "".join(f'<script src="{PREFIX}{name}"></script>\n' for name in SCRIPTS)
    at = text.rfind("</body>")
    return text[:at] + tag + text[at:] if at >= 0 else text + tag


def _is_text(text):
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


# An absolute path of this machine, as an error message may quote it.
_PATH = re.compile(r"""(?<![\w.])(?:[A-Za-z]:[\\/]|/)[^\s'"]*[\\/][^\s'"]*""")


def without_paths(text):
    """An error message for the page: each path of this machine shown by its file name only."""
    return _PATH.sub(lambda m: os.path.basename(m.group(0).rstrip("/\\")) or "(a folder)", text)


def _field(form, name, default):
    value = form.get(name, default)
    return value if isinstance(value, str) else str(value)


def play_form(args, state):
    """Plays the form that arrived: the table and the amounts as the player typed them."""
    form = state.form
    unit = state.play_base_unit
    spec, note = odds_settings.find_spec(_field(form, "casino", args.spec.casino),
                                         _field(form, "table", args.spec.name), args.spec)
    notes = [note] if note else []
    # Read as the odds panel reads it: the same text gets the same reason from both.
    try:
        session = odds_settings.read_query(odds_settings.query_of_form(form, unit, args), args.spec)
    except odds_settings.SettingsProblem as problem:
        return {"ok": False, "problems": [str(problem)], "notes": notes}
    currency = session.currency
    amounts = {"initial_balance": session.initial_balance, "goal": session.goal,
               "max_loss": session.max_loss}
    # Its length was checked when it arrived (checked_form).
    note = state.form_note
    problem = core.mail_problem()
    if problem:        # the server was reached at the start; it may have gone since
        return {"ok": False, "problems": [problem], "notes": notes}
    notes += [note] if note else []

    seed = core.wheel_seed(args)
    print(f"Form received:  saved to {core.user_data.form_file()}; playing at {spec.name} "
          f"({spec.casino}); wheel seed: {seed}")
    progress = core.Progress(sys.stdout, currency)

    def watch(table, spin):
        with state.lock:
            state.table = table
        progress.spin(table, spin)

    result = core.play(spec, currency, unit, amounts["initial_balance"], amounts["goal"],
                       amounts["max_loss"], args.email, wheel_seed=seed, realtime=args.realtime,
                       table_break=args.table_break, progress=_Progress(watch, progress))
    play_report.explain(result, form, spec, currency, unit, amounts["max_loss"])
    lines = core.summary_lines(result, currency)
    print("\n".join(lines))
    summary = result.table.summary()
    answer = {"ok": result.error is None, "problems": [result.error] if result.error else [],
              "notes": notes, "lines": lines, "rows": page_rows(result, currency, args.email),
              "chart": result.chart, "outcome": result.record.outcome if result.record else None,
              "outcome_meaning": result.outcome_meaning, "currency": currency,
              "balances": result.play["balances"] if result.play else [],
              "marks": {"goal": round(amounts["initial_balance"] + amounts["goal"], 2),
                        "floor": round(amounts["initial_balance"] - amounts["max_loss"], 2)},
              "numbers": summary["numbers"], "incidents": len(summary["incidents"])}
    if result.record:
        try:
            _, answer["landing"] = odds_settings.landing_of_play(
                state.worker, form, spec, currency, unit, amounts["initial_balance"],
                amounts["goal"], amounts["max_loss"], result.record.final_balance)
        except (odds_settings.SettingsProblem, odds_worker.OddsUnavailable) as why:
            answer["odds_problem"] = f"The exact odds of this session are not available: {why}"
    return answer


def page_rows(result, currency, to_addr):
    """The summary rows a player can use: the files of this machine by what they hold."""
    rows = []
    for key, label, text, details in core.summary_rows(result, currency):
        if key == "chart" and not result.chart_unwritten:
            continue                      # shown as the picture itself
        if key == "record":
            text = f"play {core.Rotanda.session.play_id}, kept with your results"
        elif key == "message":
            delivery = core.Rotanda.session.delivery
            text = f"a report of this play to {to_addr}" + (
                " (by mail)" if delivery.transport == "smtp" else
                " (NOT sent by mail: the mail server did not take it; kept in the report outbox)"
                if delivery.unsent else " (kept in the report outbox)")
        rows.append((key, label, text, details))
    return rows


class _Progress:
    def __init__(self, watch, progress):
        self.watch, self.progress = watch, progress

    def spin(self, table, spin):
        self.watch(table, spin)

    def end(self):
        self.progress.end()


def result_page(state):
    with state.lock:
        phase, result, form_text, plays = state.phase, state.result, state.form_text, state.plays
    form = json.loads(form_text) if form_text is not None else None
    return result_html.page(phase, result, form if isinstance(form, dict) else None, plays)


def run(args):
    """Serves the installed page until the time is up or Ctrl+C, playing each form that
    arrives; the exit status."""
    state = State(args.spec, args.base_unit, odds_worker.OddsWorker(args.odds_time_limit),
                  args.max_connections, odds_worker.OddsWorker(args.advice_time_limit),
                  args.max_expected_spins, defaults=args)
    # Bound before anything is installed: a port in use stops the demo at once.
    server = local_server.open_server(args, routes(state, args.page_dir), args.page_dir)
    try:
        page = core.installed_page(args.page_dir)
    except BaseException:
        server.server_close()
        raise
    if not page.installed:
        server.server_close()
        print(f"Cannot serve the page: {page.note}")
        return 1
    state.worker.start()
    state.advisor.start()
    try:
        return serve(args, server, state)
    finally:
        state.worker.close()
        state.advisor.close()


def serve(args, server, state):
    """Serves until the time is up or Ctrl+C, playing each form that arrives."""
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
    thread.start()
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    print(f"Serving the page at {url} (Ctrl+C stops; at most {args.serve_timeout:g} s)", flush=True)
    deadline = time.monotonic() + args.serve_timeout
    state.deadline = deadline
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                print("Serving time is over.", flush=True)
                break
            if not state.arrived.wait(timeout=min(left, 1.0)):
                continue
            try:
                result = play_form(args, state)
            except Exception as error:
                result = {"ok": False, "problems": [f"the play failed: {type(error).__name__}: {error}"]}
                print(f"Play failed: {type(error).__name__}: {error}")
            result["problems"] = [without_paths(p) for p in result["problems"]]
            with state.lock:
                state.result = result
                state.phase = "done" if result["ok"] else "failed"
                state.plays += 1
                state.arrived.clear()
            print(f"Result page:    {url}__host__/result", flush=True)
    except KeyboardInterrupt:
        print("\nStopped.", flush=True)
    finally:
        server.shutdown()
        server.server_close()
        thread.join(timeout=5)
    return 0
