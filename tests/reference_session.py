"""Independent references for the odds of a whole live session: an exact spin-by-spin
enumeration with integer weights, and a plain simulation of the live loop's rules.

Both follow the live loop itself, pass by pass, with the state (balance, step in the
progression): the stake per number round(base_unit * float(entry), 2), the spin's stake
round(stake * count, 2), a hit paying round(36.0 * stake, 2), the loss floor, the goal and the
table limit tested in that order before each spin and the goal again after it. They share
nothing with the package's chain of restart balances.
"""

import random
from fractions import Fraction

from reference_live import extend_fib


def exact(x):
    """An amount as the decimal it shows: round(0.1, 2) is one tenth."""
    return Fraction(repr(x)) if isinstance(x, float) else Fraction(x)


class LiveRules:
    """The rules of one live play's loop, amounts as exact fractions."""

    def __init__(self, base_unit, initial_balance, goal, max_loss, count, progression=None,
                 straight_up_limit=None):
        self.count = count
        self.fib = extend_fib([1, 1, 2, 3, 5, 8, 13, 21] if progression is None else progression,
                              upto_len=300)
        self.start = exact(round(initial_balance, 2))
        self.floor = self.start - exact(round(max_loss, 2))
        self.target = self.start + exact(round(goal, 2))
        self.steps = []  # (stake of the spin, payout of a hit, within the limit)
        for entry in self.fib:
            stake = round(base_unit * float(entry), 2)
            ok = straight_up_limit is None or round(stake, 2) <= straight_up_limit
            self.steps.append((exact(round(stake * count, 2)), exact(round(36.0 * stake, 2)), ok))
            if exact(round(stake * count, 2)) > self.target - self.floor:
                break  # neither this step nor any later one is ever played
        self.last = len(self.fib) - 1

    def step(self, index):
        return self.steps[min(index, len(self.steps) - 1)]

    def stop_before(self, balance, index):
        """The stop test that ends the loop before this pass's spin, or None."""
        total, _, ok = self.step(index)
        if balance - total < self.floor:
            return "loss_stop"
        if balance >= self.target:
            return "goal"
        if not ok:
            return "limit_stop"
        return None

    def outcome(self, balance):
        if balance >= self.target:
            return "Won"
        if balance < self.floor:
            return "Lost"
        if balance == self.start:
            return "Tied"
        return "Table Limit"


def enumerate_session(rules, unresolved=Fraction(1, 10**15), max_spins=20_000):
    """Every spin's distribution of (balance, step), with integer weights over 37**spins,
    until the chance still in play is below `unresolved`. Returns the chances of each stop
    test and each final balance, the expected spins and stakes (exact fractions), and the
    chance left in play."""
    hit, miss = rules.count, 37 - rules.count
    live = {(rules.start, 0): 1}
    scale = 1  # 37 ** spins
    stops = {"goal": Fraction(0), "loss_stop": Fraction(0), "limit_stop": Fraction(0)}
    finals = {}
    spins = staked = square = Fraction(0)
    for spin in range(max_spins + 1):
        playing = {}
        for (balance, index), weight in live.items():
            reason = rules.stop_before(balance, index)
            if reason is None:
                playing[(balance, index)] = weight
            else:
                chance = Fraction(weight, scale)
                stops[reason] += chance
                finals[balance] = finals.get(balance, 0) + chance
        left = Fraction(sum(playing.values()), scale)
        if left < unresolved or spin == max_spins:
            break
        spins += left
        square += (2 * spin + 1) * left
        nxt = {}
        for (balance, index), weight in playing.items():
            total, payout, _ = rules.step(index)
            staked += Fraction(weight, scale) * total
            after = balance - total
            won = after + payout
            if won >= rules.target:  # the test after the spin
                chance = Fraction(weight * hit, scale * 37)
                stops["goal"] += chance
                finals[won] = finals.get(won, 0) + chance
            elif hit:
                nxt[(won, 0)] = nxt.get((won, 0), 0) + weight * hit
            if miss:
                key = (after, min(index + 1, rules.last))
                nxt[key] = nxt.get(key, 0) + weight * miss
        live, scale = nxt, scale * 37
    return {"stops": stops, "finals": finals, "spins": spins, "spins_square": square,
            "staked": staked, "unresolved": left}


def simulate_session(rules, rng):
    """One session at a uniform wheel: (stop test, final balance, spins)."""
    balance, index, spins = rules.start, 0, 0
    chosen = set(range(rules.count))  # which numbers does not matter at a uniform wheel
    while True:
        reason = rules.stop_before(balance, index)
        if reason:
            return reason, balance, spins
        total, payout, _ = rules.step(index)
        balance -= total
        spins += 1
        if rng.randrange(37) in chosen:
            balance += payout
            index = 0
            if balance >= rules.target:
                return "goal", balance, spins
        else:
            index = min(index + 1, rules.last)


def simulate_many(rules, runs, seed):
    rng = random.Random(seed)
    return [simulate_session(rules, rng) for _ in range(runs)]


def simulate_arrays(rules, runs, seed):
    """`runs` sessions at once with numpy, the same rules in whole cents: (stop test codes,
    final balances in cents, spins); codes index STOPS."""
    import numpy

    cents = [(int(t * 100), int(p * 100), ok) for t, p, ok in rules.steps]
    assert all(t == Fraction(tc, 100) and p == Fraction(pc, 100)
               for (t, p, _), (tc, pc, _) in zip(rules.steps, cents))
    totals = numpy.array([t for t, _, _ in cents], dtype=numpy.int64)
    payouts = numpy.array([p for _, p, _ in cents], dtype=numpy.int64)
    within = numpy.array([ok for _, _, ok in cents], dtype=bool)
    floor, target = int(rules.floor * 100), int(rules.target * 100)
    rng = numpy.random.default_rng(seed)
    balance = numpy.full(runs, int(rules.start * 100), dtype=numpy.int64)
    index = numpy.zeros(runs, dtype=numpy.int64)
    spins = numpy.zeros(runs, dtype=numpy.int64)
    reason = numpy.full(runs, -1, dtype=numpy.int64)
    alive = numpy.arange(runs)
    while alive.size:
        step = numpy.minimum(index[alive], len(cents) - 1)
        b, t = balance[alive], totals[step]
        loss = b - t < floor
        goal = ~loss & (b >= target)
        limit = ~loss & ~goal & ~within[step]
        for code, stopped in enumerate((goal, loss, limit)):
            reason[alive[stopped]] = code
        playing = ~(loss | goal | limit)
        alive, step, b, t = alive[playing], step[playing], b[playing], t[playing]
        b = b - t
        hit = rng.integers(0, 37, size=alive.size) < rules.count
        b = numpy.where(hit, b + payouts[step], b)
        balance[alive] = b
        spins[alive] += 1
        index[alive] = numpy.where(hit, 0, numpy.minimum(index[alive] + 1, rules.last))
        reached = hit & (b >= target)
        reason[alive[reached]] = 0
        alive = alive[~reached]
    return reason, balance, spins


STOPS = ("goal", "loss_stop", "limit_stop")


class FloatLiveRules:
    """The live loop's rules in its own arithmetic: every balance is the float live play holds,
    made by the same float expressions in the same order (round(..., 2) where it rounds), and
    every stop test compares those floats, before the spin and again after it. Nothing here is
    read in cents."""

    def __init__(self, base_unit, initial_balance, goal, max_loss, count, progression=None,
                 straight_up_limit=None):
        # A list of chosen numbers counts its distinct ones (all valid here).
        self.count = count if isinstance(count, int) else len(set(count))
        self.fib = extend_fib([1, 1, 2, 3, 5, 8, 13, 21] if progression is None else progression,
                              upto_len=300)
        self.start = round(initial_balance, 2)
        self.max_loss = round(max_loss, 2)
        self.goal = round(goal, 2)
        self.limit = straight_up_limit
        self.base_unit = base_unit
        self.last = len(self.fib) - 1

    def step(self, index):
        """(the spin's total stake, a hit's payout, the stake within the limit) at `index`."""
        entry = self.fib[index] if index < len(self.fib) else self.fib[-1]
        per_number_stake = round(self.base_unit * float(entry), 2)
        total_bet = round(per_number_stake * self.count, 2)
        ok = self.limit is None or round(per_number_stake, 2) <= self.limit
        return total_bet, round(36.0 * per_number_stake, 2), ok

    def stop_before(self, balance, index):
        total, _, ok = self.step(index)
        if balance - total < self.start - self.max_loss:
            return "loss_stop"
        if balance >= self.start + self.goal:
            return "goal"
        if not ok:
            return "limit_stop"
        return None

    def stop_after(self, balance):
        if balance < self.start - self.max_loss:
            return "loss_stop"
        if balance >= self.start + self.goal:
            return "goal"
        return None

    def spin(self, balance, index, hit):
        """The balance and step after one spin, as the loop computes them."""
        total, payout, _ = self.step(index)
        balance = round(balance - total, 2)
        if hit:
            return round(balance + payout, 2), 0
        return balance, min(index + 1, self.last)

    def outcome(self, balance):
        if balance >= self.start + self.goal:
            return "Won"
        if balance < self.start - self.max_loss:
            return "Lost"
        if balance == self.start:
            return "Tied"
        return "Table Limit"


def enumerate_float_session(rules, unresolved=Fraction(1, 10**15), max_spins=20_000):
    """Every spin's distribution over (float balance, step), with integer weights over
    37**spins, until the chance still in play is below `unresolved`: the chances of each stop
    test and of each final balance (keyed by the float), the expected spins, and the chance left
    in play."""
    hit, miss = rules.count, 37 - rules.count
    live = {(rules.start, 0): 1}
    scale = 1
    stops = {"goal": Fraction(0), "loss_stop": Fraction(0), "limit_stop": Fraction(0)}
    finals = {}
    spins = Fraction(0)
    left = Fraction(1)

    def stop(reason, balance, chance):
        stops[reason] += chance
        finals[balance] = finals.get(balance, 0) + chance

    for spin in range(max_spins + 1):
        playing = {}
        for (balance, index), weight in live.items():
            reason = rules.stop_before(balance, index)
            if reason is None:
                playing[(balance, index)] = weight
            else:
                stop(reason, balance, Fraction(weight, scale))
        left = Fraction(sum(playing.values()), scale)
        if left < unresolved or spin == max_spins:
            break
        spins += left
        nxt = {}
        for (balance, index), weight in playing.items():
            for is_hit, ways in ((True, hit), (False, miss)):
                if not ways:
                    continue
                after, step = rules.spin(balance, index, is_hit)
                reason = rules.stop_after(after)
                if reason is not None:
                    stop(reason, after, Fraction(weight * ways, scale * 37))
                else:
                    nxt[(after, step)] = nxt.get((after, step), 0) + weight * ways
        live, scale = nxt, scale * 37
    return {"stops": stops, "finals": finals, "spins": spins, "unresolved": left}


def simulate_float_session(rules, rng):
    """One session at a uniform wheel in the loop's floats: (stop test, final balance, spins)."""
    balance, index, spins = rules.start, 0, 0
    while True:
        reason = rules.stop_before(balance, index)
        if reason:
            return reason, balance, spins
        balance, index = rules.spin(balance, index, rng.randrange(37) < rules.count)
        spins += 1
        reason = rules.stop_after(balance)
        if reason:
            return reason, balance, spins
