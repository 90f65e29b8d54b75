"""Independent references for the ceiling, in exact fractions.

The game straight from its rules, sharing nothing with the package's solve: at distance x
(chips) above the floor, a move puts s chips on each of K numbers, K from 1 to 36 (36
included) and any s >= 1 with K * s <= x and s within the limit (no cut at the least
goal-reaching stake); with chance K/37 the distance becomes x + (36 - K) s, else x - K s;
the goal is reached at n chips or more. Policies are evaluated by Gaussian elimination in
fractions. `optimum` is policy iteration with exact comparisons, ended by an exact check of
the Bellman equation; `brute_force` evaluates every stationary policy for the smallest games.
"""

from fractions import Fraction
from itertools import product

POCKETS = 37


def moves(n, x, limit=None, step=1):
    """Every move (K, s) from distance x of a game whose goal is n chips above the floor; with
    `step`, stakes in multiples of it (a game counted in finer units than its chip)."""
    out = []
    for k in range(1, 37):
        s = step
        while k * s <= x and (limit is None or s <= limit):
            out.append((k, s))
            s += step
    return out


def solve_linear(a, b):
    """x with a x = b, all in fractions (a square and non-singular)."""
    size = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for col in range(size):
        pivot = next(r for r in range(col, size) if m[r][col] != 0)
        m[col], m[pivot] = m[pivot], m[col]
        p = m[col][col]
        m[col] = [v / p for v in m[col]]
        for r in range(size):
            if r != col and m[r][col] != 0:
                f = m[r][col]
                m[r] = [v - f * w for v, w in zip(m[r], m[col])]
    return [m[r][size] for r in range(size)]


def evaluate(n, policy, reward=None, terminal=None):
    """Exact expected `reward` (per spin, of the move) plus `terminal` (of where the play
    ends) from every distance 0 .. n - 1 under `policy` ({x: (K, s)} for 1 <= x < n; a
    distance without a move ends the play). Defaults: the chance of the goal."""
    reward = reward or (lambda k, s: Fraction(0))
    terminal = terminal or (lambda y: Fraction(1 if y >= n else 0))
    states = list(range(1, n))
    index = {x: i for i, x in enumerate(states)}
    a = [[Fraction(0)] * len(states) for _ in states]
    b = [Fraction(0)] * len(states)
    for x in states:
        i = index[x]
        a[i][i] += 1
        if x not in policy:
            b[i] = terminal(x)
            continue
        k, s = policy[x]
        b[i] = reward(k, s)
        for y, chance in ((x + (36 - k) * s, Fraction(k, POCKETS)),
                          (x - k * s, Fraction(POCKETS - k, POCKETS))):
            if y in index:
                a[i][index[y]] -= chance
            else:
                b[i] += chance * terminal(y)
    solved = solve_linear(a, b) if states else []
    return [terminal(0)] + solved


def value_of(n, values, k, s, x):
    def at(y):
        return Fraction(1) if y >= n else values[y]

    return Fraction(k, POCKETS) * at(x + (36 - k) * s) + Fraction(POCKETS - k, POCKETS) * at(x - k * s)


def optimum(n, limit=None, step=1):
    """(exact values by distance 0 .. n - 1, an optimal policy): policy iteration from
    one chip on one number, then the Bellman equation checked exactly."""
    policy = {x: (1, step) for x in range(1, n) if moves(n, x, limit, step)}
    while True:
        values = evaluate(n, policy)
        changed = False
        for x in policy:
            best = max(moves(n, x, limit, step), key=lambda m: value_of(n, values, *m, x))
            if value_of(n, values, *best, x) > values[x]:
                policy[x] = best
                changed = True
        if not changed:
            break
    for x in range(1, n):
        top = max((value_of(n, values, k, s, x) for k, s in moves(n, x, limit, step)),
                  default=Fraction(0))
        assert top == values[x], "the Bellman equation does not hold"
    return values, policy


def brute_force(n, limit=None):
    """The greatest chance from every distance, over every stationary policy."""
    states = [x for x in range(1, n) if moves(n, x, limit)]
    best = [Fraction(0)] * n
    for choice in product(*(moves(n, x, limit) for x in states)):
        values = evaluate(n, dict(zip(states, choice)))
        best = [max(a, b) for a, b in zip(best, values)]
    return best


def bold_policy(n, limit=None):
    """Bold play: from each distance, the largest K (1 to 35) whose least stake that reaches
    the goal fits the limit and the distance; otherwise everything allowed on one number."""
    policy = {}
    for x in range(1, n):
        for k in range(35, 0, -1):
            s = -(-(n - x) // (36 - k))
            if k * s <= x and (limit is None or s <= limit):
                policy[x] = (k, s)
                break
        else:
            policy[x] = (1, x if limit is None else min(x, limit))
    return policy
