"""Recording stand-in for the host's chart module."""

from host_log import answer


class LiveGraph:
    def __init__(self, title, label, icon, initial_balance):
        answer("LiveGraph", None, title, label, icon, initial_balance)

    def update_graph(self, label, xs, ys, stake):
        # Copies: the caller keeps growing the same lists.
        answer("update_graph", None, label, list(xs), list(ys), stake)

    def keep_alive(self):
        answer("keep_alive", None)

    def run(self):
        answer("run", None)
