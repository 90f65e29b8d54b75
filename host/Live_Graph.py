"""The stand-in host's live statistics chart: the balance after each spin, drawn with
matplotlib.

Headless (the default), every update writes the chart as a PNG in the user data folder
(charts/), replacing the previous one in a single rename so a viewer never sees half a file.
With `SHOW_WINDOW` true (or ROTANDA_CHART_WINDOW=1) and a display, it also shows a window
that `keep_alive` keeps responsive and `run` leaves open until it is closed.
"""

import datetime
import itertools
import os
import re

import user_data

SHOW_WINDOW = None          # None: ask ROTANDA_CHART_WINDOW
charts = []                 # every chart made in this process, oldest first
_serial = itertools.count(1)


def _wants_window():
    wanted = SHOW_WINDOW if SHOW_WINDOW is not None else os.environ.get("ROTANDA_CHART_WINDOW") == "1"
    if not wanted:
        return False
    if os.name == "posix" and not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        return False
    return True


def last_png():
    return charts[-1].png_path if charts else None


class LiveGraph:
    def __init__(self, title, label, icon, initial_balance):
        self.title = str(title)
        self.label = str(label)
        self.icon = icon
        self.initial_balance = initial_balance
        self.xs, self.ys, self.stake = [], [], None
        self.updates = 0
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
        charts.append(self)

    def update_graph(self, label, xs, ys, stake):
        xs, ys = list(xs), list(ys)
        if len(xs) != len(ys):
            raise ValueError(f"update_graph: {len(xs)} x values but {len(ys)} y values")
        self.label, self.xs, self.ys, self.stake = str(label), xs, ys, stake
        self.updates += 1
        self._draw()
        self._write_png()

    def _draw(self):
        ax = self.axes
        ax.clear()
        ax.axhline(self.initial_balance, color="#888888", linestyle="--", linewidth=1,
                   label=f"start {self.initial_balance}")
        if self.xs:
            ax.plot(self.xs, self.ys, color="#1f6f43", linewidth=1.6, marker="o" if len(self.xs) < 60 else None,
                    markersize=3, label=f"{self.label} balance")
            ax.annotate(f"{self.ys[-1]}", (self.xs[-1], self.ys[-1]), textcoords="offset points",
                        xytext=(4, 4), fontsize=8)
        ax.set_title(f"{self.title}: {self.label}")
        ax.set_xlabel("spin")
        ax.set_ylabel("balance")
        stake = f", stake {self.stake}" if self.stake else ""
        last = f"spin {self.xs[-1]}, balance {self.ys[-1]}{stake}" if self.xs else "no spin yet"
        ax.text(0.01, 0.02, last, transform=ax.transAxes, fontsize=8, color="#444444")
        ax.grid(True, alpha=0.3)
        ax.legend(loc="upper left", fontsize=8)
        self.figure.tight_layout()

    def _write_png(self):
        partial = self.png_path + ".partial"
        self.figure.savefig(partial, format="png", dpi=100)
        os.replace(partial, self.png_path)

    def keep_alive(self):
        if self.window:
            self.figure.canvas.flush_events()

    def run(self):
        self._write_png()
        if self.window:
            self._plt.ioff()
            self._plt.show()
