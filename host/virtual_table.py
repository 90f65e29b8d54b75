"""A virtual roulette table: what the stand-in host's `Rotanda` drives.

The table runs rounds on its clock: bets open for `bet_seconds`, the ball spins for
`spin_seconds`, the number shows for `result_seconds`, then the next round opens. Its wheel is
its own seeded generator, so a seed gives the same numbers round by round whatever else in
the process draws from the shared `random` generator.

The felt records every chip laid; a double press doubles everything on it. When bets close,
the table checks the felt against the stakes the player announced for the round (through
`optimize_bet_placement` or `find_best_combination`): every number with chips must hold the
announced stake per number and the whole felt the announced total. When the ball lands, a
number holding chips pays 35 to 1 plus its stake. The table keeps its own balance: chips
leave it when laid, wins come back to it. Every difference between what the player says and
what the table sees (a balance, a stake, a chip refused) is an `Incident`: kept, counted in
the summary, never fixed up silently.

Amounts are kept in whole cents (ints), so the checks compare exactly. The tables themselves
(chips, limits, base units, pace) are the catalogue that orvane_odds carries as a data file,
virtual_tables.json: one catalogue for the host and the odds' command line.
"""

import dataclasses
import functools
import importlib.util
import json
import math
import random
from decimal import Decimal, InvalidOperation
from pathlib import Path

from virtual_clock import SystemClock

POCKETS = 37
PAYS = 35                       # to 1, the stake comes back on top
LIMIT_KEYS = ("straight_up", "split", "street", "corner", "double_street", "dozen_or_column",
              "even_chance")


def to_cents(amount, what="amount"):
    """An amount of the table's currency in whole cents. Read as the decimal it shows (0.1 is
    ten cents); an amount with a fraction of a cent, or not a finite number, is refused."""
    if isinstance(amount, bool) or not isinstance(amount, (int, float, Decimal)):
        raise TypeError(f"{what} must be a number, got {amount!r}")
    try:
        exact = Decimal(repr(amount)) if isinstance(amount, float) else Decimal(amount)
    except InvalidOperation:
        raise ValueError(f"{what} must be a finite number, got {amount!r}") from None
    if not exact.is_finite():
        raise ValueError(f"{what} must be a finite number, got {amount!r}")
    cents = exact * 100
    whole = cents.to_integral_value()
    # A float sum such as 16.900000000000002 is 16.90: noise far below a cent is no fraction.
    if cents != whole and not (isinstance(amount, float) and abs(cents - whole) < Decimal("1e-6")):
        raise ValueError(f"{what} {amount!r} is not a whole number of cents")
    return int(whole)


def from_cents(cents):
    """Cents back to the host's kind of amount: an int for whole units, else a float."""
    return cents // 100 if cents % 100 == 0 else cents / 100


def show(cents):
    sign = "-" if cents < 0 else ""
    return f"{sign}{abs(cents) // 100}.{abs(cents) % 100:02d}"


@dataclasses.dataclass(frozen=True)
class TableSpec:
    casino: str
    name: str
    double_control: bool
    chips: dict          # currency -> chip values, ascending
    limits: dict         # currency -> the seven limits, in the order of LIMIT_KEYS
    base_units: dict     # currency -> the base units the table offers
    bet_seconds: float = 15.0
    spin_seconds: float = 9.0
    result_seconds: float = 4.0

    @property
    def period(self):
        return self.bet_seconds + self.spin_seconds + self.result_seconds

    @property
    def currencies(self):
        return tuple(self.chips)


def catalogue_path():
    """The table catalogue, which the orvane_odds package carries as a data file: the one in
    this checkout (odds/ beside host/), else the one of the orvane_odds found on the path
    (located, not imported)."""
    here = Path(__file__).resolve().parent.parent / "odds" / "orvane_odds" / CATALOGUE_NAME
    if here.is_file():
        return here
    spec = importlib.util.find_spec("orvane_odds")
    for folder in (spec.submodule_search_locations or []) if spec else []:
        path = Path(folder) / CATALOGUE_NAME
        if path.is_file():
            return path
    raise FileNotFoundError(f"the table catalogue {CATALOGUE_NAME} was not found beside the "
                            f"stand-in host nor in an orvane_odds on the path")


def read_tables(path):
    """The catalogue's tables as TableSpec, its default table's name."""
    with open(path, encoding="utf-8") as f:
        catalogue = json.load(f)
    tables = []
    for t in catalogue["tables"]:
        for currency, limits in t["limits"].items():
            if tuple(limits) != LIMIT_KEYS:
                raise ValueError(f"{path}: the limits of {t['name']!r} in {currency} must be "
                                 f"{', '.join(LIMIT_KEYS)}, in that order")
        tables.append(TableSpec(
            casino=t["casino"], name=t["name"], double_control=t["double_control"],
            chips={c: tuple(v) for c, v in t["chips"].items()},
            limits={c: tuple(v.values()) for c, v in t["limits"].items()},
            base_units={c: tuple(v) for c, v in t["base_units"].items()},
            bet_seconds=t["seconds"]["bet"], spin_seconds=t["seconds"]["spin"],
            result_seconds=t["seconds"]["result"]))
    return tuple(tables), catalogue["default_table"]


CATALOGUE_NAME = "virtual_tables.json"
TABLES, DEFAULT_TABLE = read_tables(catalogue_path())


def find_table(name=None, casino=None):
    """The catalogue entry named `name` (and `casino`, when given)."""
    for spec in TABLES:
        if spec.name == name and (casino is None or spec.casino == casino):
            return spec
    known = ", ".join(f"{s.name!r} at {s.casino!r}" for s in TABLES)
    where = f" at {casino!r}" if casino is not None else ""
    raise LookupError(f"no table {name!r}{where}; the virtual tables are {known}")


def table_currency(spec, currency):
    if currency not in spec.chips:
        raise ValueError(f"table {spec.name!r} has no chips in {currency!r}; "
                         f"it plays {', '.join(spec.currencies)}")
    return currency


# ---- chip planning ----

class _ChipCounts:
    """The fewest chips that make each amount, for one chip set: a table grown on demand,
    in steps of the chips' greatest common divisor."""

    def __init__(self, chips):
        self.chips = tuple(sorted(set(chips)))
        self.step = functools.reduce(math.gcd, self.chips)
        units = [c // self.step for c in self.chips]
        self.units = units
        self.count = [0]       # fewest chips for i steps, or None
        self.last = [0]        # the chip (in steps) that ends such a choice

    def fewest(self, amount):
        """The chips (cents, largest first) that make `amount` cents, or None."""
        if amount < 0 or amount % self.step:
            return None
        n = amount // self.step
        count, last = self.count, self.last
        for a in range(len(count), n + 1):
            best = choice = None
            for u in self.units:
                if u <= a and count[a - u] is not None and (best is None or count[a - u] + 1 < best):
                    best, choice = count[a - u] + 1, u
            count.append(best)
            last.append(choice)
        if count[n] is None:
            return None
        out = []
        while n:
            out.append(last[n] * self.step)
            n -= last[n]
        return tuple(sorted(out, reverse=True))


@functools.lru_cache(maxsize=16)
def _chip_counts(chips):
    return _ChipCounts(chips)


def _fewest_chips(chips, amount):
    return _chip_counts(tuple(sorted(set(chips)))).fewest(amount)


def plan_per_number(per_number, chips, count):
    """How to lay `per_number` cents on each of `count` numbers with a double control:
    a list of actions, ("chip", cents) to lay one chip on every number, ("double",) to double
    the felt. Chosen for the fewest clicks, a double press counting as four number clicks
    (its pause is four times a click's). None when the amount cannot be made of the chips."""
    chips = tuple(sorted(set(chips)))

    @functools.lru_cache(maxsize=None)
    def best(n):
        options = []
        direct = _fewest_chips(chips, n)
        if direct is not None:
            options.append((len(direct) * count + len(set(direct)), [("chip", c) for c in direct]))
        # n = 2 m + r: lay m, double it, then lay r on top.
        for r in (0,) + chips:
            if r >= n or (n - r) % 2:
                continue
            inner = best((n - r) // 2)
            top = _fewest_chips(chips, r) if r else ()
            if inner is None or top is None:
                continue
            cost = inner[0] + 4 + len(top) * count + len(set(top))
            options.append((cost, inner[1] + [("double",)] + [("chip", c) for c in top]))
        return min(options, key=lambda o: o[0]) if options else None

    found = best(per_number) if per_number > 0 else (0, [])
    return None if found is None else found[1]


def plan_to_steps(actions, chip_value):
    """Actions as the pair (bets, doubles): step i lays chip bets[i] on every number (0: none),
    then presses the double control doubles[i] times."""
    bets, doubles = [], []
    for action in actions:
        if action[0] == "chip":
            bets.append(chip_value(action[1]))
            doubles.append(0)
        else:
            if not bets:
                bets.append(0)
                doubles.append(0)
            doubles[-1] += 1
    return bets, doubles


def laid_by_plan(bets, doubles):
    """What a (bets, doubles) plan leaves on one number, in cents."""
    total = 0
    for chip, presses in zip(bets, doubles):
        total += to_cents(chip) if chip else 0
        total <<= presses
    return total


# ---- the table ----

@dataclasses.dataclass
class Incident:
    round: int
    kind: str
    message: str


@dataclasses.dataclass
class Spin:
    round: int
    number: int
    felt: dict           # number -> cents, as bets closed
    paid: int            # cents back to the balance (0 on a miss)
    balance: int         # the table's balance after the payout, cents
    checked: bool        # the felt matched the announced stakes

    @property
    def staked(self):
        return sum(self.felt.values())

    @property
    def hit(self):
        return self.number in self.felt


class VirtualTable:
    """One player's seat at a virtual table, in one currency."""

    def __init__(self, spec, currency, balance, *, seed=None, clock=None, break_seconds=0.0,
                 poll_seconds=0.5, wait_limit=None):
        self.spec = spec
        self.currency = table_currency(spec, currency)
        self.clock = clock or SystemClock()
        self.wheel = random.Random(seed)
        self.chips = {to_cents(c): c for c in spec.chips[currency]}
        self.limits = list(spec.limits[currency])
        self.straight_up_limit = to_cents(self.limits[0])
        self.balance = to_cents(balance, "balance")
        self.poll_seconds = poll_seconds
        # Longer than any honest wait for the next phase: a round and a half.
        self.wait_limit = wait_limit if wait_limit is not None else 1.5 * spec.period
        opened = self.clock.time()
        self.break_until = opened + break_seconds       # the light is on until then
        self.first_round_at = self.break_until
        self.next_round = 0                             # the first round not yet settled
        self.felt = {}
        self.chip = None                                # selected chip, cents
        self.announced = []                             # (per number cents, count or None)
        self.placing = False                            # announced, first chip not yet selected
        self.round_checked = None                       # result of the check at bets close
        self.closed_felt = None
        self.last_number = None
        self.spins = []
        self.incidents = []
        self.clicks = self.doubles = self.selections = 0
        self.module_balances = []                       # what the player reported, cents
        self.on_spin = []                               # callables(table, Spin)

    # -- time --

    def _round_times(self, k):
        start = self.first_round_at + k * self.spec.period
        closes = start + self.spec.bet_seconds
        lands = closes + self.spec.spin_seconds
        return start, closes, lands

    def _current_round(self, now):
        if now < self.first_round_at:
            return None
        return int((now - self.first_round_at) // self.spec.period)

    def phase(self):
        """("break" | "open" | "spinning" | "result", round) at the clock's time now."""
        now = self._sync()
        k = self._current_round(now)
        if k is None:
            return "break", None
        start, closes, lands = self._round_times(k)
        if now < closes:
            return "open", k
        return ("spinning" if now < lands else "result"), k

    def _sync(self):
        """Brings the table up to the clock: closes bets and settles every round whose time
        has come, in order, so every round draws its number even when nobody bets."""
        now = self.clock.time()
        while True:
            start, closes, lands = self._round_times(self.next_round)
            if self.closed_felt is None and closes <= now:
                self._close_bets()
            if lands > now:
                return now
            self._settle()

    def _close_bets(self):
        self.closed_felt = dict(self.felt)
        self.round_checked = self._check_felt(self.closed_felt)

    def _check_felt(self, felt):
        """The felt as bets close against the stakes announced for the round: True when every
        number with chips holds the stake per number and, where the count of numbers was
        announced, the felt holds it on that many numbers."""
        k = self.next_round
        total = sum(felt.values())
        if not self.announced:
            if felt:
                return self._incident(k, "stake", f"{show(total)} on the felt, but no stake was announced")
            return True
        ok = True
        per_number = sum(p for p, _ in self.announced)
        for number, cents in sorted(felt.items()):
            if cents != per_number:
                ok = self._incident(k, "stake", f"number {number} holds {show(cents)}, the stake "
                                    f"per number announced is {show(per_number)}")
            if cents > self.straight_up_limit:
                ok = self._incident(k, "limit", f"number {number} holds {show(cents)}, above the "
                                    f"straight-up limit {show(self.straight_up_limit)}")
        counts = {n for _, n in self.announced}
        if len(counts) == 1 and None not in counts:
            (count,) = counts
            expected = sum(p * n for p, n in self.announced)
            if len(felt) != count:
                ok = self._incident(k, "stake", f"chips on {len(felt)} numbers, the stake was "
                                    f"announced for {count}")
            if total != expected:
                ok = self._incident(k, "stake", f"{show(total)} on the felt, the stake announced "
                                    f"is {show(expected)}")
        elif not felt:
            ok = self._incident(k, "stake", f"nothing on the felt, {show(per_number)} per number "
                                "was announced")
        return ok

    def _settle(self):
        if self.closed_felt is None:
            self._close_bets()
        number = self.wheel.randrange(POCKETS)
        felt = self.closed_felt
        paid = felt.get(number, 0) * (PAYS + 1)
        self.balance += paid
        spin = Spin(self.next_round, number, felt, paid, self.balance, self.round_checked)
        self.last_number = number
        self.next_round += 1
        self.felt, self.chip, self.announced, self.placing = {}, None, [], False
        self.closed_felt = self.round_checked = None
        if felt:
            self.spins.append(spin)
            for listener in self.on_spin:
                listener(self, spin)

    def _incident(self, k, kind, message):
        self.incidents.append(Incident(k, kind, message))
        return False

    def _wait_for(self, wanted):
        """Watches the table until `wanted(phase)` holds, for at most the wait limit: True
        when it does. A clock that does not move on when slept on is an error, not a hang."""
        clock = self.clock
        started = clock.time()
        stalled = 0
        while True:
            phase, k = self.phase()
            if wanted(phase):
                return True
            now = clock.time()
            if now - started >= self.wait_limit:
                return False
            clock.sleep(max(min(self.poll_seconds, self._next_change(now) - now,
                                started + self.wait_limit - now), 0.001))
            if clock.time() <= now:
                stalled += 1
                if stalled >= 100:
                    raise RuntimeError("the table's clock stands still: its sleep returned 100 "
                                       "times without time passing; give the table a clock "
                                       "that advances")
            else:
                stalled = 0

    def _next_change(self, now):
        k = self._current_round(now)
        if k is None:
            return self.first_round_at
        start, closes, lands = self._round_times(k)
        return next((t for t in (closes, lands, start + self.spec.period) if t > now),
                    start + self.spec.period)

    # -- what the host's table calls do --

    def is_light(self):
        """The light is on during the table's break: no bets. Looking takes a poll."""
        if self.clock.time() < self.break_until:
            self.clock.sleep(min(self.poll_seconds, self.break_until - self.clock.time()))
            return True
        return False

    def can_I_bet(self):
        """Watches the table until bets open (True), or the wait limit passes (False)."""
        return self._wait_for(lambda phase: phase == "open")

    def bet_time_closed(self):
        """Watches the table until bets close (True), or the wait limit passes (False)."""
        return self._wait_for(lambda phase: phase in ("spinning", "result"))

    def result_check(self):
        """The number of the last ball, or None before the first."""
        self._sync()
        return self.last_number

    def max_bets(self):
        return list(self.limits)

    def base_units(self):
        return list(self.spec.base_units[self.currency])

    def optimize_bet_placement(self, count, total):
        """A (bets, doubles) plan for `total` over `count` numbers, or "Old way" at a table
        without a double control. The announced stake is what the felt is checked against."""
        if not self.spec.double_control:
            return "Old way"
        phase, k = self.phase()
        if isinstance(count, bool) or not isinstance(count, int) or count <= 0:
            raise ValueError(f"optimize_bet_placement: the count of numbers must be a positive int, got {count!r}")
        total_cents = to_cents(total, "total stake")
        per_number, rest = divmod(total_cents, count)
        if rest:
            self._incident(self.next_round, "plan", f"{show(total_cents)} does not split evenly over "
                           f"{count} numbers; planned {show(per_number)} each")
        self._announce(per_number, count)
        actions = plan_per_number(per_number, tuple(self.chips), count)
        if actions is None:
            self._incident(self.next_round, "plan", f"{show(per_number)} cannot be made of the chips "
                           f"{', '.join(show(c) for c in self.chips)}; planned nothing")
            actions = []
        return plan_to_steps(actions, self.chips.__getitem__)

    def find_best_combination(self, per_number):
        """The chip counts for one number, largest chip first."""
        phase, k = self.phase()
        cents = to_cents(per_number, "stake per number")
        self._announce(cents, None)
        coins = _fewest_chips(tuple(sorted(self.chips)), cents) if cents > 0 else ()
        if coins is None:
            self._incident(self.next_round, "plan", f"{show(cents)} cannot be made of the chips "
                           f"{', '.join(show(c) for c in self.chips)}; planned nothing")
            coins = ()
        counts = {}
        for c in coins:
            counts[self.chips[c]] = counts.get(self.chips[c], 0) + 1
        return counts

    def _announce(self, per_number, count):
        self.announced.append((per_number, count))
        self.placing = True

    def click_at_base_unit(self, chip, player_balance):
        """Selects a chip. The first selection after a stake is announced is where the
        player's balance (before that stake) must equal the table's."""
        phase, k = self.phase()
        if self.placing:
            self.placing = False
            self._compare_balance(player_balance, "before the stake")
        self.selections += 1
        try:
            cents = to_cents(chip, "chip")
        except (TypeError, ValueError) as error:
            cents, reason = None, str(error)
        else:
            reason = f"the table has no chip of {show(cents)} {self.currency}"
        if cents not in self.chips:
            self.chip = None
            self._incident(self.next_round, "chip", f"{reason}; no chip selected")
        else:
            self.chip = cents

    def click_on_number(self, number):
        phase, k = self.phase()
        self.clicks += 1
        if phase != "open":
            return self._incident(self.next_round, "refused", f"chip on {number!r} refused: bets are closed")
        if isinstance(number, bool) or not isinstance(number, int) or not 0 <= number < POCKETS:
            return self._incident(k, "refused", f"{number!r} is no number of the wheel")
        if self.chip is None:
            return self._incident(k, "refused", f"click on {number} with no chip selected")
        if self.chip > self.balance:
            return self._incident(k, "refused", f"chip of {show(self.chip)} on {number} refused: "
                                  f"the balance is {show(self.balance)}")
        self.felt[number] = self.felt.get(number, 0) + self.chip
        self.balance -= self.chip

    def click_at_double(self):
        phase, k = self.phase()
        self.doubles += 1
        if not self.spec.double_control:
            return self._incident(self.next_round, "refused", "double pressed at a table without a double control")
        if phase != "open":
            return self._incident(self.next_round, "refused", "double refused: bets are closed")
        total = sum(self.felt.values())
        if total > self.balance:
            return self._incident(k, "refused", f"double refused: it needs {show(total)}, the "
                                  f"balance is {show(self.balance)}")
        self.felt = {n: 2 * c for n, c in self.felt.items()}
        self.balance -= total

    def _compare_balance(self, player_balance, when):
        try:
            cents = to_cents(player_balance, "balance")
        except (TypeError, ValueError) as error:
            return self._incident(self.next_round, "balance", f"the player's balance {when}: {error}")
        self.module_balances.append(cents)
        if cents != self.balance:
            return self._incident(self.next_round, "balance", f"the player's balance {when} is "
                                  f"{show(cents)}, the table's {show(self.balance)}")
        return True

    def final_balance(self, player_balance):
        """The end of the play: the player's final balance against the table's."""
        self._sync()
        return self._compare_balance(player_balance, "at the end")

    # -- what the demo shows --

    def summary(self):
        hits = sum(1 for s in self.spins if s.hit)
        return {
            "spins": len(self.spins),
            "hits": hits,
            "checked": sum(1 for s in self.spins if s.checked),
            "incidents": list(self.incidents),
            "balance": from_cents(self.balance),
            "numbers": sorted({n for s in self.spins for n in s.felt}),
            "clicks": self.clicks,
            "doubles": self.doubles,
        }
