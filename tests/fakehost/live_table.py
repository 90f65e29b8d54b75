"""Helpers for live-play tests on the recording fake host.

`deal(host, results)` scripts a table where every pass of the loop is one spin: bets open,
close and open again, and `result_check` deals the next scripted answer. Once the script is
used up, the straight-up limit drops to 0, so the next pass ends the play at the table limit.
`play(orvane, **overrides)` calls Orvane_Strategy with harmless defaults.
"""

import host_log

DEFAULTS = dict(casino="c", table="t", currency="EUR", base_unit=1, initial_balance=1000,
                goal=1000, max_loss=1000, number=[[5, 17], [1, 1]], to_addr="p@x.org",
                version="v9", liveStats=False)


class Deal:
    def __init__(self, results, limit):
        self.results = list(results)
        self.limit = limit

    def max_bets(self, casino, table):
        return [self.limit if self.results else 0] * 7

    def result_check(self, casino, table, flag):
        return self.results.pop(0)


def deal(host, results, limit=10_000):
    d = Deal(results, limit)
    host.answers["max_bets"] = d.max_bets
    host.answers["result_check"] = d.result_check
    return d


def play(orvane, **overrides):
    return orvane.Orvane_Strategy(**{**DEFAULTS, **overrides})


def calls(*names):
    return [c for c in host_log.calls if c[0] in names]


def args_of(name):
    return [c[1] for c in host_log.calls if c[0] == name]


def stakes():
    """The stake per number of each placement ("Old way" plans ask for it)."""
    return [a[3] for a in args_of("find_best_combination")]


def clicked_numbers():
    return [a[2] for a in args_of("click_on_number")]


def record():
    (only,) = args_of("save_data")
    return only[0]


def email():
    (only,) = calls("send_email")
    return only[1], only[2]


def ended_in_results():
    """The play reached its end: lists saved, record saved, e-mail sent."""
    return [c[0] for c in host_log.calls if c[0] in ("save_balance", "save_data", "send_email")] \
        == ["save_balance", "save_balance", "save_data", "send_email"]
