"""The stand-in host's live statistics chart: the balance after each spin, drawn with
matplotlib.

Headless (the default), every update writes the chart as a PNG in the user data folder
(charts/), replacing the previous one in a single rename so a viewer never sees half a file.
A chart that cannot be written (a full disk) is given up, not the play: its file is removed,
the play goes on, and `unwritten` says which and why.
With `SHOW_WINDOW` true (or ROTANDA_CHART_WINDOW=1) and a display, it also shows a window
that `keep_alive` keeps responsive and `run` leaves open until it is closed.

The strategy tells the chart only the initial balance. Whoever runs the play and knows its
goal and loss floor can hand them over first (`set_marks`): the charts made from then on draw
them as dashed lines, so a reader sees how close the play came to each.
"""

import datetime
import itertools
import os
import re
import threading

import user_data

SHOW_WINDOW = None          # None: ask ROTANDA_CHART_WINDOW
charts = []                 # every chart made in this process, oldest first
_serial = itertools.count(1)
_marks = {}                 # "goal" / "floor" -> balance, for the charts made next
unwritten = []              # (path, OSError) of every chart that could not be written


def set_marks(goal=None, floor=None):
    """The balances at which the next plays end with their goal reached and at their loss
    floor; None leaves a line out. set_marks() clears both."""
    _marks.clear()
    _marks.update({name: value for name, value in (("goal", goal), ("floor", floor))
                   if value is not None})


def _wants_window():
    wanted = SHOW_WINDOW if SHOW_WINDOW is not None else os.environ.get("ROTANDA_CHART_WINDOW") == "1"
    if not wanted:
        return False
    if os.name == "posix" and not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        return False
    return True


def last_png():
    return charts[-1].png_path if charts else None


def _create(path):
    """Opens a new file for writing: made here or not at all, so a link planted under its
    name is never followed (a leftover of ours, or such a link, is removed first)."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_BINARY", 0)
    try:
        return os.open(path, flags, 0o644)
    except FileExistsError:
        os.remove(path)
        return os.open(path, flags, 0o644)


def _remove(path):
    try:
        os.remove(path)
    except OSError:
        pass


class LiveGraph:
    def __init__(self, title, label, icon, initial_balance):
        self.title = str(title)
        self.label = str(label)
        self.icon = icon
        self.initial_balance = initial_balance
        self.marks = dict(_marks)
        self.xs, self.ys, self.stake = [], [], None
        self.updates = 0
        self.unwritten = None       # the OSError that stopped this chart being written
        stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
        slug = re.sub(r"[^A-Za-z0-9_-]+", "_", self.label) or "chart"
        self.png_path = user_data.path("charts", f"{slug}-{stamp}-{next(_serial)}.png")
        self.window = _wants_window()
        if self.window:
            import matplotlib.pyplot as plt
            self._plt = plt
            self.figure = plt.figure(self.title, figsize=(8, 4.5))
            plt.ion()
        else:
            from matplotlib.figure import Figure
            self._plt = None
            self.figure = Figure(figsize=(8, 4.5))
        self.axes = self.figure.add_subplot()
        self._setup_axes()
        charts.append(self)

    def update_graph(self, label, xs, ys, stake):
        xs, ys = list(xs), list(ys)
        if len(xs) != len(ys):
            raise ValueError(f"update_graph: {len(xs)} x values but {len(ys)} y values")
        self.label, self.xs, self.ys, self.stake = str(label), xs, ys, stake
        self.updates += 1
        self._draw()
        self._write_png()

    def _setup_axes(self):
        # The artists are made once; an update only gives them new data (a full redraw per
        # spin costs several times as much).
        ax = self.axes
        ax.axhline(self.initial_balance, color="#888888", linestyle="--", linewidth=1,
                   label=f"start {self.initial_balance}")
        if "goal" in self.marks:
            ax.axhline(self.marks["goal"], color="#2a7ab0", linestyle="--", linewidth=1.2,
                       label=f"goal {self.marks['goal']:g}")
        if "floor" in self.marks:
            ax.axhline(self.marks["floor"], color="#b03a2e", linestyle="--", linewidth=1.2,
                       label=f"loss floor {self.marks['floor']:g}")
        (self.line,) = ax.plot([], [], color="#1f6f43", linewidth=1.6, markersize=3,
                               label="balance")
        self.last_point = ax.annotate("", (0, self.initial_balance), textcoords="offset points",
                                      xytext=(4, 4), fontsize=8)
        self.status = ax.text(0.01, 0.02, "no spin yet", transform=ax.transAxes, fontsize=8,
                              color="#444444")
        # Room below and above the lines, for the status text and a line at the very edge.
        ax.margins(y=0.1)
        ax.set_xlabel("spin")
        ax.set_ylabel("balance")
        ax.grid(True, alpha=0.3)
        self.figure.subplots_adjust(left=0.1, right=0.97, top=0.91, bottom=0.12)

    def _draw(self):
        ax = self.axes
        self.line.set_data(self.xs, self.ys)
        self.line.set_marker("o" if len(self.xs) < 60 else "")
        self.line.set_label(f"{self.label} balance")
        if self.xs:
            self.last_point.set_text(f"{self.ys[-1]}")
            self.last_point.xy = (self.xs[-1], self.ys[-1])
            stake = f", stake {self.stake}" if self.stake else ""
            self.status.set_text(f"spin {self.xs[-1]}, balance {self.ys[-1]}{stake}")
        ax.set_title(f"{self.title}: {self.label}")
        ax.legend(loc="best", fontsize=8)
        ax.relim()
        ax.autoscale_view()

    def _write_png(self):
        if self.unwritten:
            return              # given up: the play goes on without its picture
        # A temporary name of this writer's own: another process or thread writing beside it
        # never shares it. A write that fails takes its temporary file with it.
        partial = f"{self.png_path}.{os.getpid()}-{threading.get_ident()}.partial"
        try:
            fd = _create(partial)
            try:
                with os.fdopen(fd, "wb") as f:
                    self.figure.savefig(f, format="png", dpi=100)
                os.replace(partial, self.png_path)
            except BaseException:
                _remove(partial)
                raise
        except OSError as error:
            # A full disk, say. The chart is the one output a play can do without: the record
            # and the report still come. Its last whole picture would show a play cut short,
            # so it goes too.
            self.unwritten = error
            _remove(self.png_path)
            unwritten.append((self.png_path, error))

    def keep_alive(self):
        if self.window:
            self.figure.canvas.flush_events()

    def run(self):
        self._write_png()
        if self.window:
            self._plt.ioff()
            self._plt.show()
