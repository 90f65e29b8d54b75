// The exact odds of a whole live session: which stop test ends it, the chance of every final
// balance, the spins and the total staked.
//
// At a restart of the progression a session's whole state is its balance, an exact amount in
// cents. From a restart balance b a cycle plays step j = 0, 1, ... while the stake of step j
// still leaves b - C(j+1) at or above the loss floor (C(j) is the sum of the totals of steps
// before j) and step j is within the table limit; a hit at step j (chance p q^j) restarts at
// b + g(j), g(j) = payout(j) - C(j+1), and ends the session when that reaches the goal. The
// restart balances a session can reach lie on the grid b0 + k * gcd(g).
//
// When every gain is positive the chain only climbs; otherwise a hit can take the balance
// down and the chain has cycles (chain_solve.cpp solves both). Two systems are solved: the
// expected spins from every restart balance (backward) and the expected visits of every
// restart balance from the start (forward, the transposed system). Every figure of a session
// is then a sum over the visits of what one cycle from that balance contributes; the two
// give the expected spins twice, which checks them against each other.

#include "chain.hpp"
#include "odds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <numeric>
#include <vector>

namespace odds {
namespace {

// Restart balances: each costs under 100 bytes across the two solves; this many stays well
// within 200 MB.
constexpr std::int64_t max_states = 1'000'000;
// Moves examined over all restart balances in one pass over the chain (a flat progression
// of small stakes makes cycles long).
constexpr std::int64_t max_work = 200'000'000;
// Figures below this chance are left out of the distribution.
constexpr double shown_chance = 1e-15;
const char* const method_names[] = {"one pass", "elimination", "iterative"};

std::int64_t read_int(const char* name, PyObject* value) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (v == -1 && PyErr_Occurred()) orv::throw_error();
    if (overflow) {
        PyErr_Format(PyExc_OverflowError, "%s is out of range", name);
        orv::throw_error();
    }
    return v;
}

std::vector<std::int64_t> read_ints(const char* name, PyObject* sequence) {
    Ref fast = Ref::steal(PySequence_Fast(sequence, name));
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(fast.get());
    std::vector<std::int64_t> out(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i)
        out[static_cast<std::size_t>(i)] = read_int(name, PySequence_Fast_GET_ITEM(fast.get(), i));
    return out;
}

[[noreturn]] void too_large(const char* what, long long needed, long long limit) {
    Ref message = Ref::steal(PyUnicode_FromFormat(
        "session_odds(): too large for the exact method: this session needs %lld %s, above "
        "its limit of %lld",
        needed, what, limit));
    raise_too_large(message.get());
}

struct Mass {
    std::int64_t balance;
    double chance;
};

}  // namespace

// totals[j], payouts[j]: step j's whole stake and the payout of a hit, in cents; the steps
// after the last repeat it when `repeats_last`; limit_step: the first step the table limit
// stops (-1: none). Returns the raw figures; the package builds SessionOdds from them.
Ref session_chain(PyObject* totals_arg, PyObject* payouts_arg, PyObject* limit_arg,
                  PyObject* repeats_arg, PyObject* start_arg, PyObject* goal_arg,
                  PyObject* loss_arg, PyObject* numbers_arg, PyObject* method_arg) {
    const std::vector<std::int64_t> totals = read_ints("totals", totals_arg);
    const std::vector<std::int64_t> payouts = read_ints("payouts", payouts_arg);
    const std::int64_t limit_step = read_int("limit_step", limit_arg);
    const bool repeats_last = orv::truth(repeats_arg);
    const std::int64_t start = read_int("initial_balance", start_arg);
    const std::int64_t goal = read_int("goal", goal_arg);
    const std::int64_t loss = read_int("max_loss", loss_arg);
    const std::int64_t numbers = read_int("numbers", numbers_arg);
    std::optional<Method> forced;
    if (method_arg != Py_None) {
        const char* name = PyUnicode_AsUTF8(method_arg);
        if (!name) orv::throw_error();
        for (int m = 0; m < 3; ++m)
            if (std::strcmp(name, method_names[m]) == 0) forced = static_cast<Method>(m);
        if (!forced) orv::raise(PyExc_ValueError, "session_chain(): unknown method");
    }
    if (totals.empty() || totals.size() != payouts.size() || numbers < 1 || numbers > 37)
        orv::raise(PyExc_ValueError, "session_chain(): inconsistent steps");

    Chain c;
    c.start = start;
    c.floor = start - loss;
    c.target = start + goal;
    c.p = static_cast<double>(numbers) / 37.0;
    c.q = static_cast<double>(37 - numbers) / 37.0;
    c.limit_step = limit_step;

    // Sums over up to a million restart balances: kept in extended precision.
    long double goal_chance = 0, loss_chance = 0, limit_chance = 0;
    long double spins = 0, spins_square = 0, staked = 0;
    std::vector<Mass> masses;
    Method method = Method::one_pass;

    // The first pass tests the loss floor, then the goal, then the limit, before any spin.
    const int first_stop = totals[0] > loss ? 1 : goal <= 0 ? 2 : limit_step == 0 ? 3 : 0;
    if (first_stop) {
        (first_stop == 1 ? loss_chance : first_stop == 2 ? goal_chance : limit_chance) = 1.0;
        masses.push_back({start, 1.0});
    } else {
        const std::int64_t range = goal + loss;  // every restart balance has b - floor < range
        // Steps a cycle can play from some restart balance: C(j+1) <= range - 1, before the
        // limit step; the step after them is kept for its stop test.
        c.cumulative.push_back(0);
        std::int64_t j = 0;
        for (;; ++j) {
            const std::size_t at = std::min(static_cast<std::size_t>(j), totals.size() - 1);
            if (static_cast<std::size_t>(j) >= totals.size() && !repeats_last) break;
            const std::int64_t next = c.cumulative.back() + totals[at];
            c.cumulative.push_back(std::min(next, range));
            if (next > range - 1 || j == limit_step) break;
            c.gain.push_back(payouts[at] - next);
            if (static_cast<std::int64_t>(c.gain.size()) > max_work) too_large("steps", j, max_work);
        }
        const std::size_t steps = c.gain.size();

        std::int64_t grid = 0;
        for (std::int64_t g : c.gain) grid = std::gcd(grid, g < 0 ? -g : g);
        if (grid == 0) grid = range;  // no hit moves the balance: the start is the only state
        c.grid = grid;
        // floor <= low + grid * i < target
        const std::int64_t below = loss / grid;  // whole grid steps from the start to the floor
        c.low = start - below * grid;
        const std::int64_t states = below + (goal - 1) / grid + 1;
        if (states > max_states) too_large("restart balances", states, max_states);
        c.n = static_cast<Eigen::Index>(states);
        c.start_index = static_cast<Eigen::Index>(below);

        c.weight.resize(steps);
        c.jump.resize(steps);
        // The chance of a hit at step s is taken as reach(s) - reach(s + 1), so that the hits
        // and the stop of a cycle add up to 1 with no rounding bias: p + q is not exactly 1
        // in doubles, and a bias of 1e-17 per cycle would add up over a long session.
        // The larger of the two parts is the one subtracted, so that the difference is exact
        // (Sterbenz): reach(s) = weight(s) + reach(s + 1) holds in doubles.
        std::vector<double> reach_at(steps + 1);
        reach_at[0] = 1.0;
        for (std::size_t s = 0; s < steps; ++s) {
            if (c.q >= 0.5) {
                reach_at[s + 1] = reach_at[s] * c.q;
                c.weight[s] = reach_at[s] - reach_at[s + 1];
            } else {
                c.weight[s] = reach_at[s] * c.p;
                reach_at[s + 1] = reach_at[s] - c.weight[s];
            }
            c.jump[s] = c.gain[s] / grid;
        }

        // M(i), the chance of a cycle ending where it started, and the work of one pass.
        c.played.resize(static_cast<std::size_t>(c.n));
        c.diagonal.resize(static_cast<std::size_t>(c.n));
        std::int64_t work = 0;
        std::size_t m = 0;
        std::vector<double> in_place(steps + 1, 0.0);  // prefix sums of weights of jump 0
        for (std::size_t s = 0; s < steps; ++s)
            in_place[s + 1] = in_place[s] + (c.jump[s] == 0 ? c.weight[s] : 0.0);
        for (Eigen::Index i = 0; i < c.n; ++i) {
            const std::int64_t slack = c.balance(i) - c.floor;
            while (m < steps && c.cumulative[m + 1] <= slack) ++m;
            c.played[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(m);
            c.diagonal[static_cast<std::size_t>(i)] = 1.0 - in_place[m];
            work += static_cast<std::int64_t>(m);
        }
        if (work > max_work) too_large("moves between restart balances", work, max_work);

        // Per cycle from state i: expected spins, their square, stakes.
        std::vector<double> spins_prefix(steps + 1, 0.0), hit_square(steps + 1, 0.0),
            staked_prefix(steps + 1, 0.0);
        for (std::size_t s = 0; s < steps; ++s) {
            const double length = static_cast<double>(s + 1);
            spins_prefix[s + 1] = spins_prefix[s] + reach_at[s];
            hit_square[s + 1] = hit_square[s] + c.weight[s] * length * length;
            staked_prefix[s + 1] =
                staked_prefix[s] + reach_at[s] * static_cast<double>(c.cumulative[s + 1] - c.cumulative[s]);
        }
        auto cycle_spins = [&](std::size_t mi) { return spins_prefix[mi]; };

        Eigen::VectorXd per_cycle(c.n);
        for (Eigen::Index i = 0; i < c.n; ++i) per_cycle[i] = cycle_spins(static_cast<std::size_t>(c.played[static_cast<std::size_t>(i)]));
        ChainSolver solver(c, forced);
        method = solver.method();
        const Eigen::VectorXd expected_spins = solver.solve(false, per_cycle);
        Eigen::VectorXd from_start = Eigen::VectorXd::Zero(c.n);
        from_start[c.start_index] = 1.0;
        const Eigen::VectorXd visits = solver.solve(true, from_start);

        masses.reserve(static_cast<std::size_t>(c.n));
        for (Eigen::Index i = 0; i < c.n; ++i) {
            const double v = visits[i];
            const std::size_t mi = static_cast<std::size_t>(c.played[static_cast<std::size_t>(i)]);
            const std::int64_t b = c.balance(i);
            spins += v * spins_prefix[mi];
            staked += v * staked_prefix[mi];
            double square = hit_square[mi] + reach_at[mi] * static_cast<double>(mi) * static_cast<double>(mi);
            for (std::size_t s = 0; s < mi; ++s) {
                const Eigen::Index to = i + c.jump[s];
                if (to <= c.top()) {
                    square += 2.0 * c.weight[s] * static_cast<double>(s + 1) * expected_spins[to];
                } else {
                    goal_chance += v * c.weight[s];
                    masses.push_back({b + c.gain[s], v * c.weight[s]});
                }
            }
            spins_square += v * square;
            // The cycle stops before step mi: the loss floor first, then the limit.
            const double stop = v * reach_at[mi];
            const bool by_limit = static_cast<std::int64_t>(mi) == limit_step &&
                                  c.cumulative[mi + 1] <= b - c.floor;
            (by_limit ? limit_chance : loss_chance) += stop;
            masses.push_back({b - c.cumulative[mi], stop});
        }
        // The chances must add up to 1; past rounding, the solve went wrong.
        const long double total = goal_chance + loss_chance + limit_chance;
        if (!(std::fabs(static_cast<double>(total - 1)) <= 1e-9)) {
            PyErr_Format(PyExc_ArithmeticError,
                         "session_odds(): the chances of the stop tests add up to %R, not 1",
                         Ref::steal(PyFloat_FromDouble(static_cast<double>(total))).get());
            orv::throw_error();
        }
        // The backward solve gives the same expected spins from the start: a check on both.
        const double backward = expected_spins[c.start_index];
        const double forward = static_cast<double>(spins);
        if (std::fabs(backward - forward) > 1e-9 * std::max(1.0, forward)) {
            PyErr_Format(PyExc_ArithmeticError,
                         "session_odds(): the two solves disagree on the expected spins (%R)",
                         Ref::steal(PyFloat_FromDouble(backward - forward)).get());
            orv::throw_error();
        }
    }

    std::sort(masses.begin(), masses.end(),
              [](const Mass& a, const Mass& b) { return a.balance < b.balance; });
    std::vector<Mass> merged;
    for (const Mass& mass : masses) {
        if (!merged.empty() && merged.back().balance == mass.balance)
            merged.back().chance += mass.chance;
        else
            merged.push_back(mass);
    }

    // Outcomes as the results record classifies the final balance, the mean result, the
    // quantiles: over every final balance, however unlikely.
    long double won = 0, lost = 0, tied = 0, table_limit = 0, result = 0;
    for (const Mass& mass : merged) {
        if (mass.balance >= c.target)
            won += mass.chance;
        else if (mass.balance < c.floor)
            lost += mass.chance;
        else if (mass.balance == start)
            tied += mass.chance;
        else
            table_limit += mass.chance;
        result += static_cast<long double>(mass.balance - start) * mass.chance;
    }
    const double levels[] = {0.05, 0.5, 0.95};
    std::int64_t quantile[3] = {merged.back().balance, merged.back().balance, merged.back().balance};
    {
        double cumulative = 0;
        int level = 0;
        for (const Mass& mass : merged) {
            cumulative += mass.chance;
            while (level < 3 && cumulative >= levels[level] - 1e-12) quantile[level++] = mass.balance;
            if (level == 3) break;
        }
    }

    Ref balances = Ref::steal(PyList_New(0)), chances = Ref::steal(PyList_New(0));
    for (const Mass& mass : merged) {
        if (!(mass.chance > shown_chance)) continue;
        Ref b = orv::new_int(mass.balance), ch = orv::new_float(mass.chance);
        orv::check(PyList_Append(balances.get(), b.get()));
        orv::check(PyList_Append(chances.get(), ch.get()));
    }
    const auto d = [](long double x) { return static_cast<double>(x); };
    const long double variance = std::max(0.0L, spins_square - spins * spins);
    return Ref::steal(Py_BuildValue(
        "{s:d,s:d,s:d,s:d,s:d,s:d,s:d,s:d,s:d,s:d,s:d,s:(LLL),s:O,s:O,s:n,s:s}", "goal",
        d(goal_chance), "loss_stop", d(loss_chance), "limit_stop", d(limit_chance), "won", d(won),
        "lost", d(lost), "tied", d(tied), "table_limit", d(table_limit), "result", d(result / 100),
        "spins", d(spins), "spins_sd", d(std::sqrt(variance)), "staked", d(staked / 100),
        "quantiles",
        static_cast<long long>(quantile[0]), static_cast<long long>(quantile[1]),
        static_cast<long long>(quantile[2]), "balances", balances.get(), "chances",
        chances.get(), "states", static_cast<Py_ssize_t>(c.n), "method",
        method_names[static_cast<int>(method)]));
}

}  // namespace odds
