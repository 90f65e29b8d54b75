"""Tables of our own making for the tests that stand in for the host's table module (`Rotanda`)
with an object instead of the recording fake host (tests/fakehost): no shared call log, nothing
kept that a memory or reference count test would see, one table per play.

`InstantTable` answers every operation at once: no light, bets open and closed at every pass of
the loop, each spin the next of `results`, and once they are used up a straight-up limit of 0,
which ends the play at the table limit. Every operation first calls `called(name, *args)`,
which does nothing here: a subclass records or blocks there, and overrides the answers it
scripts. `QuietChart` is a chart module and chart that do nothing."""


class InstantTable:
    limit = 1000                # the seven table limits while results are left
    plan = ([1, 0], [1, 0])     # optimize_bet_placement's chips and doubles

    def __init__(self, results=()):
        self.results = list(results)

    def called(self, name, *args):
        """Every operation's first step, with its arguments."""

    def is_light(self, casino, table):
        self.called("is_light", casino, table)
        return False

    def mute(self, casino, table):
        self.called("mute", casino, table)

    def speak_message(self):
        self.called("speak_message")

    def max_bets(self, casino, table):
        self.called("max_bets", casino, table)
        return [self.limit if self.results else 0] * 7

    def can_I_bet(self, casino, table):
        self.called("can_I_bet", casino, table)
        return True

    def bet_time_closed(self, casino, table):
        self.called("bet_time_closed", casino, table)
        return True

    def result_check(self, casino, table, flag):
        self.called("result_check", casino, table, flag)
        return self.results.pop(0)

    def optimize_bet_placement(self, *args):
        self.called("optimize_bet_placement", *args)
        chips, doubles = self.plan
        return list(chips), list(doubles)

    def find_best_combination(self, *args):
        self.called("find_best_combination", *args)
        return {1: 1}

    def click_at_base_unit(self, *args):
        self.called("click_at_base_unit", *args)

    def click_on_number(self, *args):
        self.called("click_on_number", *args)

    def click_at_double(self, *args):
        self.called("click_at_double", *args)

    def format_time(self, seconds):
        self.called("format_time", seconds)
        return "t"

    def save_balance(self, values):
        self.called("save_balance", values)

    def save_data(self, record):
        self.called("save_data", record)

    def send_email(self, *args, from_addr=None):
        self.called("send_email", *args)


class QuietChart:
    """Live_Graph and its chart in one, doing nothing."""

    def LiveGraph(self, *args):
        return self

    def update_graph(self, label, xs, ys, stake):
        pass

    def keep_alive(self):
        pass

    def run(self):
        pass
