"""What both front ends of the demo (the terminal's, terminal.py, and the local server's,
serve.py) do the same way: the settings and their checks, the user data folder taken for the
run, the page installed into a fresh copy, the form saved as the host saves it, one play at
the virtual table through the stand-in host, and its summary. Nothing here imports a front end.

The stand-in host (../host) goes on the path of this process only; it is never installed, so
it cannot shadow a real host's modules.
"""

import argparse
import contextlib
import dataclasses
import errno
import glob
import importlib.util
import json
import math
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
from decimal import Decimal, InvalidOperation

import filelock

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
HOST = os.path.join(REPO, "host")
PAGE_SOURCE = os.path.join(HOST, "page")
DEMO_FOLDER = os.path.join(REPO, "build", "demo")
PAGE_MARKER = ".demo-page-copy"
if HOST not in sys.path:
    sys.path.insert(0, HOST)  # the stand-in host modules, for this process only

import Live_Graph  # noqa: E402
import folder_lock  # noqa: E402
import local_server  # noqa: E402
import stake_check  # noqa: E402
import mailer  # noqa: E402
import play_outputs  # noqa: E402
import records  # noqa: E402
import Rotanda  # noqa: E402
import user_data  # noqa: E402
import virtual_clock  # noqa: E402
import virtual_table  # noqa: E402

VERSION = "stand-in-1"
DEFAULT_TABLE = virtual_table.DEFAULT_TABLE


# ---- options ----

def amount(text):
    """A positive amount with at most 2 decimals; an int when whole."""
    try:
        value = Decimal(text.strip())
    except InvalidOperation:
        raise argparse.ArgumentTypeError(f"{text!r} is not an amount (like 0.5 or 100)") from None
    if not value.is_finite() or value <= 0:
        raise argparse.ArgumentTypeError(f"{text!r} must be an amount above 0")
    # The size first: quantizing an amount of more than 28 digits is itself an error.
    if value > 10 ** 9:
        raise argparse.ArgumentTypeError(f"{text!r} is beyond any table (at most 1000000000)")
    if value != value.quantize(Decimal("0.01")):
        raise argparse.ArgumentTypeError(f"{text!r} has more than 2 decimals")
    return int(value) if value == value.to_integral_value() else float(value)


def _pieces(text):
    return [p.strip() for p in text.replace(";", ",").split(",") if p.strip()]


def numbers_text(text):
    """The numbers as typed into the form; each 0 to 36, none twice."""
    pieces = _pieces(text)
    if not pieces:
        raise argparse.ArgumentTypeError("give at least one number, like 1,2,3")
    seen = []
    for p in pieces:
        if not p.isdigit() or not 0 <= int(p) <= 36:
            blanks = p.split()
            hint = (f": separate the numbers with commas, like {','.join(blanks[:3])}"
                    if len(blanks) > 1 and all(b.isdigit() for b in blanks) else "")
            raise argparse.ArgumentTypeError(f"{p!r} is not a number from 0 to 36{hint}")
        if int(p) in seen:
            raise argparse.ArgumentTypeError(f"{p} is there twice")
        seen.append(int(p))
    return text.strip()


def progression_text(text):
    """The multipliers as typed; empty means the Fibonacci default."""
    values = []
    for p in _pieces(text):
        try:
            v = float(p)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{p!r} is not a multiplier (like 1 or 2.5)") from None
        if not math.isfinite(v) or v < 0:
            raise argparse.ArgumentTypeError(f"{p!r} must be a multiplier of 0 or more")
        values.append(v)
    if values and not any(values):
        raise argparse.ArgumentTypeError("at least one multiplier must be above 0")
    return text.strip()


def seed(text):
    try:
        return int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None


def port(text):
    try:
        value = int(text)
    except ValueError:
        value = -1
    if not 0 <= value <= 65535:
        raise argparse.ArgumentTypeError(f"{text!r} is not a port (0 to 65535; 0 picks a free one)")
    return value


def count(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number of 1 or more")
    return value


def connections(text):
    """A number of connections served at once: at least what the page needs to load."""
    value = count(text)
    if value < local_server.MIN_CONNECTIONS:
        raise argparse.ArgumentTypeError(
            f"{text!r} is too few: the page loads its files over {local_server.MIN_CONNECTIONS} "
            f"connections at once (at least {local_server.MIN_CONNECTIONS})")
    return value


def seconds(text):
    try:
        value = float(text)
    except ValueError:
        value = -1
    if not math.isfinite(value) or value < 0:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of seconds")
    return value


MAX_BREAK = 3600.0


def break_seconds(text):
    """A table break: from none to an hour (a real table's break is minutes)."""
    value = seconds(text)
    if value > MAX_BREAK:
        raise argparse.ArgumentTypeError(f"{text!r} is longer than a table break lasts "
                                         f"(at most {MAX_BREAK:g} seconds)")
    return value


def wait_seconds(text):
    """A time to wait for something: above 0 (0 would not wait at all)."""
    value = seconds(text)
    if value == 0:
        raise argparse.ArgumentTypeError(f"{text!r} must be above 0 seconds")
    return value


def build_parser():
    names = [spec.name for spec in virtual_table.TABLES]
    p = argparse.ArgumentParser(
        prog="demo.py", description="Play the Orvane strategy at a virtual table through the "
        "stand-in host, then estimate the chance of reaching the goal.")
    p.add_argument("--seed", type=seed, default=None,
                   help="the wheel's and the estimates' seed, to replay a play exactly "
                   "(default: a fresh one for every play, printed with its summary)")
    p.add_argument("--table", choices=names, default=DEFAULT_TABLE, help=f"the virtual table (default {DEFAULT_TABLE!r})")
    p.add_argument("--currency", help="the table's currency (default: its first)")
    p.add_argument("--base-unit", type=amount, default=1, help="the stake on each number at the first step of the progression (default 1)")
    p.add_argument("--balance", type=amount, default=500, help="starting balance (default 500)")
    p.add_argument("--goal", type=amount, default=100, help="profit that ends the play (default 100)")
    p.add_argument("--loss-limit", type=amount, default=400, help="loss not to be passed (default 400)")
    p.add_argument("--numbers", type=numbers_text, default="1,2,3,4,5,6,7,8,9,10,11,12,13",
                   help="the chosen numbers as typed into the form (default 1 to 13)")
    p.add_argument("--progression", type=progression_text, default="",
                   help="the stake multipliers as typed into the form (default: empty, the Fibonacci sequence)")
    p.add_argument("--email", default="player@example.org", help="where the report goes (default player@example.org)")
    p.add_argument("--table-break", type=break_seconds, default=10.0, metavar="SECONDS",
                   help="the table starts with a break of this length, its light on: Orvane "
                   "mutes the table and speaks before it bets (default 10, 0: none)")
    p.add_argument("--realtime", action="store_true", help="play at the real pace (minutes) instead of a virtual clock")
    p.add_argument("--show-chart", action="store_true", help="also show the chart in a window (needs a display)")
    p.add_argument("--no-estimates", action="store_true", help="skip the estimates after the play")
    p.add_argument("--page-dir", metavar="DIR",
                   help="where the fresh copy of the host page is installed (default: the folder "
                   "page in the user data folder, so demos on other data folders never share one)")
    p.add_argument("--serve", action="store_true", help="serve the installed page on 127.0.0.1 and play the form submitted there")
    p.add_argument("--port", type=port, default=8765, help="the port for --serve (default 8765, 0: any free one)")
    p.add_argument("--serve-timeout", type=seconds, default=1800.0, metavar="SECONDS",
                   help="--serve stops after this long (default 1800)")
    p.add_argument("--client-timeout", type=wait_seconds, default=10.0, metavar="SECONDS",
                   help="--serve closes a connection whose request has not arrived whole in "
                   "this time (default 10)")
    p.add_argument("--odds-time-limit", type=wait_seconds, default=3.0, metavar="SECONDS",
                   help="--serve gives up working out the exact odds of one setting after this "
                   "long (default 3)")
    p.add_argument("--advice-time-limit", type=wait_seconds, default=30.0, metavar="SECONDS",
                   help="--serve gives up working out the best settings at a table after this "
                   "long (default 30)")
    p.add_argument("--max-expected-spins", type=count, default=stake_check.MAX_EXPECTED_SPINS,
                   metavar="N", help="refuse a session that would take more spins than this on "
                   f"average (default {stake_check.MAX_EXPECTED_SPINS})")
    p.add_argument("--max-connections", type=connections, default=16, metavar="N",
                   help="--serve serves at most this many connections at once (default 16)")
    return p


def check_settings(parser, args):
    """The checks that need the table: its currency, its chips, what a play can stake."""
    spec = virtual_table.find_table(args.table)
    args.spec = spec
    args.currency = args.currency or spec.currencies[0]
    if args.currency not in spec.chips:
        parser.error(f"argument --currency: {args.table!r} plays {', '.join(spec.currencies)}, not {args.currency!r}")
    problem = settings_problem(spec, args.currency, args.base_unit, args.balance, args.loss_limit,
                               args.progression)
    if problem:
        parser.error(problem)
    if "@" not in args.email or any(c.isspace() for c in args.email):
        parser.error(f"argument --email: {args.email!r} is not an e-mail address")
    return args


def settings_problem(spec, currency, base_unit, balance, loss_limit, progression):
    """Why these settings cannot be played at this table, or None."""
    smallest = min(virtual_table.to_cents(c) for c in spec.chips[currency])
    if loss_limit > balance:
        return (f"argument --loss-limit: {loss_limit} is above the balance {balance}: the table "
                "takes no stake the player does not have")
    multipliers = [float(p) for p in _pieces(progression)] or [1.0]
    for m in multipliers:
        stake = round(base_unit * m, 2)
        if stake and virtual_table.to_cents(stake) % smallest:
            return (f"argument --base-unit: {base_unit} times the multiplier {m:g} is {stake} "
                    f"{currency} per number, which the chips of {spec.name!r} cannot make (the "
                    f"smallest is {virtual_table.show(smallest)}); the table's base units are "
                    f"{', '.join(str(b) for b in spec.base_units[currency])}")
    return None


def wheel_seed(args):
    """The seed of the next play's wheel: --seed, else a fresh one for every play."""
    return args.seed if args.seed is not None else secrets.randbelow(1_000_000)


# ---- set-up ----

class DemoError(Exception):
    """A reason the demo cannot run, said in one line; exit status 2."""


def user_data_folder():
    """APPDATA as it is, or a folder of the demo's own when it is unset."""
    if not os.environ.get("APPDATA"):
        os.environ["APPDATA"] = os.path.join(DEMO_FOLDER, "appdata")
    return user_data.folder()


@dataclasses.dataclass
class PageInstall:
    folder: str
    installed: bool
    note: str


def install_page(folder):
    """A fresh copy of our host page, with the installer imported over it (sys._MEIPASS
    names the copy) in a process of its own, as the host would at its start.

    The copy is made and installed beside the folder, then put in its place by renames, all
    under a lock beside it: demos that share a page folder take turns, and a server that
    serves it never sees half a page. An install that fails leaves the folder as it was."""
    if os.path.exists(folder):
        # Only a copy this demo made is replaced: --page-dir may name any folder.
        if os.listdir(folder) and not os.path.exists(os.path.join(folder, PAGE_MARKER)):
            raise SystemExit(f"demo.py: --page-dir {folder} holds files the demo did not put "
                             "there; name an empty or new folder")
    parent, name = os.path.split(folder)
    try:
        os.makedirs(parent, exist_ok=True)
        lock = filelock.FileLock(folder + ".lock")
        lock.acquire(timeout=120)
    except (OSError, filelock.Timeout) as error:
        raise DemoError(f"--page-dir {folder} cannot be written: "
                        f"{getattr(error, 'strerror', None) or error}") from None
    try:
        # What a killed install left beside it (no one else installs while we hold the lock).
        for stale in glob.glob(os.path.join(glob.escape(parent), glob.escape(name) + ".*.partial")):
            shutil.rmtree(stale, ignore_errors=True)
        try:
            fresh = tempfile.mkdtemp(prefix=name + ".", suffix=".partial", dir=parent)
            os.rmdir(fresh)
            shutil.copytree(PAGE_SOURCE, fresh)
            with open(os.path.join(fresh, PAGE_MARKER), "w", encoding="utf-8") as f:
                f.write("A copy of host/page made by demo/demo.py; it is replaced at every run.\n")
        except OSError as error:
            raise DemoError(f"--page-dir {folder} cannot be written: {error.strerror or error}") from None
        try:
            page = _install_into(fresh)
            if page.installed:
                _swap_in(fresh, folder)
        except OSError as error:
            raise DemoError(f"--page-dir {folder} cannot be written: {error.strerror or error}") from None
        finally:
            shutil.rmtree(fresh, ignore_errors=True)
    finally:
        lock.release()
    return PageInstall(folder, page.installed, page.note)


def _exchanger():
    """Linux's renameat2(RENAME_EXCHANGE), which swaps two folders in one step, or None
    where the C library has no such call."""
    if not sys.platform.startswith("linux"):
        return None
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        call = libc.renameat2
    except (OSError, AttributeError):
        return None
    call.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]
    call.restype = ctypes.c_int
    at_cwd, exchange = -100, 2          # AT_FDCWD, RENAME_EXCHANGE

    def swap(a, b):
        if call(at_cwd, os.fsencode(a), at_cwd, os.fsencode(b), exchange) != 0:
            number = ctypes.get_errno()
            raise OSError(number, os.strerror(number), a)
    return swap


_EXCHANGE = _exchanger()
# A file system that cannot exchange (or a kernel without the call) says so with one of these.
_NO_EXCHANGE = {getattr(errno, name) for name in ("EINVAL", "ENOSYS", "EOPNOTSUPP", "ENOTSUP")
                if hasattr(errno, name)}


def _swap_in(fresh, folder):
    """Puts the folder `fresh` in the place of `folder`. Where the system can exchange two
    folders in one step (Linux), `folder` is a whole page at every moment: a server on it
    never finds it missing. Elsewhere the old one is renamed aside first, so `folder` is a
    whole page but for the moment between two renames."""
    if _EXCHANGE is not None and os.path.isdir(folder) and not os.path.islink(folder):
        try:
            _EXCHANGE(fresh, folder)
        except OSError as error:
            if error.errno not in _NO_EXCHANGE:
                raise
        else:
            shutil.rmtree(fresh, ignore_errors=True)     # the old page, now under that name
            return
    old = None
    if os.path.exists(folder):
        old = tempfile.mkdtemp(prefix=os.path.basename(folder) + ".", suffix=".partial",
                               dir=os.path.dirname(folder))
        os.rmdir(old)
        os.rename(folder, old)
    try:
        os.rename(fresh, folder)
    except BaseException:
        if old is not None:
            os.rename(old, folder)        # the page as it was
        raise
    if old is not None:
        shutil.rmtree(old, ignore_errors=True)


def _install_into(folder):
    spec = importlib.util.find_spec("Add_strategy_Orvane")
    if spec is None or not spec.origin:
        return PageInstall(folder, False, "the installer module Add_strategy_Orvane is not built")
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(spec.origin), env.get("PYTHONPATH", "")])
    code = "import sys; sys._MEIPASS = sys.argv[1]; import Add_strategy_Orvane"
    proc = subprocess.run([sys.executable, "-c", code, folder], capture_output=True, text=True,
                          env=env, timeout=120)
    said = (proc.stdout + proc.stderr).strip()
    if proc.returncode != 0:
        return PageInstall(folder, False, f"the installer failed: {said}")
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
        html = f.read()
    with open(os.path.join(folder, "scripts.js"), encoding="utf-8") as f:
        js = f.read()
    missing = [what for what, found in (
        ("the Orvane option", '<option value="Orvane">' in html),
        ("the numbers input", 'name="orvane_numbers"' in html),
        ("the progression input", 'name="orvane_progression"' in html),
        ("the toggle script", "function toggleOrvaneOptions()" in js)) if not found]
    if missing:
        return PageInstall(folder, False, f"the install left out {', '.join(missing)}"
                           + (f"; the installer said: {said}" if said else ""))
    return PageInstall(folder, True, said)


def page_form(args):
    """The form as our host page submits it: every named field, values as typed (text)."""
    return {
        "casino": args.spec.casino, "table": args.spec.name, "currency": args.currency,
        "initial_balance": str(args.balance), "goal": str(args.goal), "max_loss": str(args.loss_limit),
        "strategy": "Orvane", "trackYourFavNumber_center": "",
        "orvane_numbers": args.numbers, "orvane_progression": args.progression,
    }


def save_form(form):
    """Writes the form as the host saves it: JSON in form_data.txt, replaced whole."""
    path = user_data.form_file()
    text = json.dumps(form).encode("ascii")
    partial, f = play_outputs.unique_partial(path)
    try:
        with f:
            f.write(text)
        os.replace(partial, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.remove(partial)
        raise
    return path


# ---- the play ----

class Progress:
    """One line that follows the play: on a terminal it is rewritten in place."""

    def __init__(self, stream, currency):
        self.stream, self.currency = stream, currency
        self.live = stream.isatty()
        self.shown = False

    def spin(self, table, spin):
        hit = "hit " if spin.hit else "miss"
        line = (f"  spin {len(table.spins):4d}   number {spin.number:2d} {hit}   "
                f"balance {virtual_table.show(spin.balance)} {self.currency}")
        if self.live:
            self.stream.write("\r" + line)
            self.shown = True
        elif len(table.spins) % 10 == 1:
            self.stream.write(line + "\n")
        self.stream.flush()

    def end(self):
        if self.shown:
            self.stream.write("\n")
            self.stream.flush()
            self.shown = False


@dataclasses.dataclass
class PlayResult:
    table: object
    record: records.Record = None
    play: dict = None
    error: str = None
    failed: bool = False
    wall_seconds: float = 0.0
    table_seconds: float = 0.0
    chart: str = None
    chart_unwritten: str = None   # why the chart could not be written (the play went on)
    seed: int = None
    outcome_meaning: str = None   # what the record's outcome label says, in plain words
    explained: list = dataclasses.field(default_factory=list)  # rows shown after the outcome


def play(spec, currency, base_unit, balance, goal, loss_limit, to_addr, *, wheel_seed,
         realtime=False, table_break=0.0, progress=None):
    """One live play at a fresh table, from the saved form (number 0)."""
    import Orvane

    Rotanda.close_tables()
    Rotanda.reset_session()
    clock = contextlib.nullcontext() if realtime else virtual_clock.VirtualClock().installed()
    started_wall = time.perf_counter()
    with clock:
        started = time.time()
        table = Rotanda.open_table(spec.name, currency, balance, casino=spec.casino, seed=wheel_seed,
                                   break_seconds=table_break)
        if progress:
            table.on_spin.append(progress.spin)
        result = PlayResult(table, seed=wheel_seed)
        charts_before = len(Live_Graph.charts)
        unwritten_before = len(Live_Graph.unwritten)
        # The goal and the loss floor on the chart: the strategy tells it only the start.
        Live_Graph.set_marks(goal=round(balance + goal, 2), floor=round(balance - loss_limit, 2))
        try:
            Orvane.Orvane_Strategy(spec.casino, spec.name, currency, base_unit, balance, goal,
                                   loss_limit, 0, to_addr, VERSION, True)
        except NotImplementedError as error:
            result.error = f"live play is not built yet ({error})"
        except Exception as error:
            result.error = f"live play FAILED: {type(error).__name__}: {error}"
            result.failed = True
            traceback.print_exc()
        finally:
            Live_Graph.set_marks()
            if progress:
                progress.end()
            result.table_seconds = time.time() - started
    result.wall_seconds = time.perf_counter() - started_wall
    if len(Live_Graph.charts) > charts_before:
        result.chart = Live_Graph.last_png()
    for _, error in Live_Graph.unwritten[unwritten_before:]:
        result.chart, result.chart_unwritten = None, error.strerror or str(error)
    if Rotanda.session.play_id is not None:
        result.play = records.load_play(Rotanda.session.records_path, Rotanda.session.play_id)
        result.record = records.Record(*result.play["record"])
    return result


def money(value):
    try:
        return f"{value:.2f}"
    except (TypeError, ValueError):
        return str(value)


def summary_rows(result, currency):
    """The summary of a play as (key, label, text, details) rows: `details` are lines that
    belong under the row (the table's mismatches). The chart, record and message rows name
    files of this machine; a page shows what they hold instead."""
    t = result.table.summary()
    show = virtual_table.show
    rows = []
    if result.error:
        rows.append(("error", "Live play", result.error, []))
    record = result.record
    rows.append(("spins", "Spins", f"{t['spins']} with a stake: {t['hits']} "
                 f"hit{'s' * (t['hits'] != 1)}, {t['spins'] - t['hits']} "
                 f"miss{'es' * (t['spins'] - t['hits'] != 1)}", []))
    if record:
        start, final = record.initial_balance, record.final_balance
        # The record's label as it is kept, with what it means beside it.
        rows.append(("outcome", "Outcome", f"{record.outcome}" + (
            f" ({result.outcome_meaning})" if result.outcome_meaning else ""), []))
        rows += result.explained
        net = round(final - start, 2)
        rows.append(("final", "Final balance", f"{money(final)} {currency} (started at "
                     f"{money(start)} {currency}, goal a profit of {money(record.goal)} {currency})", []))
        rows.append(("net", "Net result", f"{'+' if net > 0 else ''}{money(net + 0.0)} {currency}", []))
        virtual = result.table_seconds > 2 * result.wall_seconds + 1
        rows.append(("duration", "Duration", f"{record.total_time} at the table" + (
            f" (the demo's clock ran it in {result.wall_seconds:.1f} s)" if virtual else ""), []))
    if result.seed is not None:
        rows.append(("seed", "Wheel seed", f"{result.seed} (--seed {result.seed} replays this play)", []))
    rows.append(("numbers", "Numbers played", ", ".join(str(n) for n in t["numbers"])
                 or "none: no stake was placed", []))
    if t["incidents"]:
        details = [f"round {i.round}: [{i.kind}] {i.message}" for i in t["incidents"][:20]]
        if len(t["incidents"]) > 20:
            details.append(f"... and {len(t['incidents']) - 20} more")
        found = len(t["incidents"])
        rows.append(("checks", "Table checks", f"{found} MISMATCH{'ES' * (found != 1)} between "
                     "the player and the table:", details))
    else:
        checked = t["checked"]
        rows.append(("checks", "Table checks", f"the chips matched the stake taken off the balance "
                     + (f"on all {checked} spins" if checked != 1 else "on the one spin")
                     + "; the table's balance "
                     f"{show(virtual_table.to_cents(t['balance']))} equals Orvane's", []))
    chart = result.chart if result.chart and os.path.isfile(result.chart) else None
    if result.chart_unwritten:
        rows.append(("chart", "Chart", f"NOT written: {result.chart_unwritten} (the play went on "
                     "without it; its record and report come first)", []))
    else:
        rows.append(("chart", "Chart", chart or "none", []))
    if Rotanda.session.play_id is not None:
        rows.append(("record", "Record", f"play {Rotanda.session.play_id} in "
                     f"{Rotanda.session.records_path}", []))
    delivery = Rotanda.session.delivery
    if delivery and delivery.unsent:
        rows.append(("message", "Message", f"NOT sent by mail: {delivery.unsent}; kept in the "
                     f"outbox as {delivery.where}", []))
    elif delivery:
        rows.append(("message", "Message", delivery.where + (" (SMTP)" if delivery.transport == "smtp"
                                                               else ""), []))
    return rows


def summary_lines(result, currency):
    if result.error and not result.failed:
        return [f"Live play: skipped, {result.error}."]
    lines = []
    for key, label, text, details in summary_rows(result, currency):
        if key == "seed":
            continue                  # each front end says it before the play
        lines.append(f"{label + ':':<16}{text}")
        lines += [f"  {line}" for line in details]
    return lines


# ---- the run ----

def mail_problem(mail=None):
    """Why the report could not be mailed (the SMTP server cannot be reached or refuses the
    login), or None; asked before a play's first bet."""
    if mail is None:
        mail = mailer.MailSettings.from_env(user_data.folder())
    if mail.transport != "smtp":
        return None
    try:
        mailer.check_server(mail)
    except mailer.MailUndeliverable as error:
        return (f"{error}; fix the ROTANDA_SMTP_ settings, or unset ROTANDA_SMTP_HOST to keep "
                "the report in the outbox")
    return None


def take_folder(parser):
    """The user data folder, locked for this run, checked for every output and cleared of
    what killed runs left; DemoError for what stops the demo."""
    try:
        folder = user_data_folder()
    except OSError as error:
        raise DemoError(f"the user data folder under {os.environ['APPDATA']} cannot be made: "
                        f"{error.strerror or error}") from None
    try:
        # Checked now, not when the report is due after the play.
        mail = mailer.MailSettings.from_env(folder)
    except mailer.MailSettingsError as error:
        parser.error(f"mail settings: {error}")
    problem = mail_problem(mail)
    if problem:
        raise DemoError(problem)
    lock = folder_lock.FolderLock(folder)
    try:
        lock.acquire()
    except folder_lock.FolderBusy as error:
        raise DemoError(str(error)) from None
    except OSError as error:
        raise DemoError(f"the user data folder {folder} cannot be written: "
                        f"{error.strerror or error}") from None
    # The outbox also for SMTP: a report the server does not take is kept there.
    problems = play_outputs.problems(folder, mail.outbox)
    if problems:
        lock.release()
        raise DemoError("; ".join(problems))
    play_outputs.clean_partials(folder)
    return folder, lock


def installed_page(folder):
    """install_page, said on the terminal."""
    page = install_page(folder)
    if page.installed:
        print(f"Page:           installed into {page.folder} (Orvane option, its two inputs, the toggle script)")
    else:
        print(f"Page:           NOT installed: {page.note}")
    return page
