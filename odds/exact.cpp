// The exact chance of a run reaching its goal, and the search for the best base unit.
//
// A run restarts its progression after every hit, so at a restart its whole state is the
// balance. A hit after j misses changes the balance by gain_j = payout_j - (stakes 0..j), and
// every gain is positive (36 f_j against 13 (f_0 + ... + f_j) < 34.1 f_j base units). So the
// chance from a restart balance depends only on the chances from higher balances: going down
// from the goal over every balance a run can reach (the start plus whole multiples of the gcd
// of the gains), each one is a finite sum over the number of misses before the next hit.
//
// Amounts are exact integers in units of 10**-k (k at least 2, for the cents of a payout), the
// payout rounded by the interpreter's round() on the same operands a simulated run uses. A
// simulated run with float amounts follows the same rules with rounding errors far below a
// cent, so the two can differ only where a stop test meets its boundary exactly (a balance
// equal to the goal, or exactly enough left for the next stake), where a float balance a few
// ulps off falls on either side. Here equal means equal.

#include "odds.hpp"
#include "orvane/rules.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

namespace odds {
namespace {

namespace rules = orv::rules;

// A run stakes on pockets 1 to 13 of the 37.
constexpr int numbers = rules::simulated_numbers;
constexpr double hit = double{numbers} / double{rules::pockets};
constexpr double miss = double{rules::pockets - numbers} / double{rules::pockets};

// One double (two with expected spins) per balance state: 10**7 states stay within 160 MB
// and a few hundred milliseconds.
constexpr std::int64_t max_states = 10'000'000;
// Units of 10**-12 already make every real goal and loss limit exceed max_states.
constexpr int max_decimals = 12;

std::int64_t ceil_div(std::int64_t a, std::int64_t b) {  // b > 0
    const std::int64_t q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

[[noreturn]] void too_many_decimals(const char* name, PyObject* shown) {
    Ref message = Ref::steal(PyUnicode_FromFormat(
        "%s %R has too many decimals for the exact method: it works in whole units of at most "
        "%d decimals",
        name, shown, max_decimals));
    raise_too_large(message.get());
}

struct Step {
    std::int64_t fib;     // progression multiplier
    std::int64_t stakes;  // all stakes of a cycle that ends with a hit at this step
    std::int64_t gain;    // balance change of that cycle
};

}  // namespace

Answer solve(const char* function, PyObject* base_unit, PyObject* initial_balance,
             PyObject* goal, PyObject* max_loss, bool with_spins) {
    const Decimal b = read_amount(function, "base_unit", base_unit);
    if (b.digits <= 0) {
        Ref shown = Ref::steal(PyObject_Repr(base_unit));
        PyErr_Format(PyExc_ValueError, "base_unit must be above 0, got %U", shown.get());
        orv::throw_error();
    }
    // The chance does not depend on the starting balance; it must still be an amount.
    check_amount(function, "initial_balance", initial_balance);
    const Decimal g = read_amount(function, "goal", goal);
    const Decimal l = read_amount(function, "max_loss", max_loss);

    if (g.digits <= 0) return {1.0, 0.0};  // reached before the first spin

    int k = std::max({2, b.decimals(), g.decimals(), l.decimals()});
    if (b.decimals() > max_decimals) too_many_decimals("base_unit", base_unit);
    if (g.decimals() > max_decimals) too_many_decimals("goal", goal);
    if (l.decimals() > max_decimals) too_many_decimals("max_loss", max_loss);

    std::int64_t unit = to_units(b, k, "base_unit", base_unit);
    std::int64_t target = to_units(g, k, "goal", goal);
    std::int64_t loss = to_units(l, k, "max_loss", max_loss);
    if (loss < numbers * unit) return {0.0, 0.0};  // not even the first stake fits

    // The steps a run below its goal can ever play: all stakes of the cycle stay under
    // goal + max_loss (the balance must still be at least initial - max_loss after them).
    std::vector<Step> steps;
    {
        std::int64_t f = 1, next = 1, stakes = 0;
        for (;;) {
            stakes += numbers * unit * f;
            if (stakes >= target + loss) break;
            steps.push_back({f, 0, 0});
            const std::int64_t later = f + next;
            f = next;
            next = later;
        }
    }

    // Payouts exactly as a run computes them: round((36 * f) * base_unit, 2) (rules::payout).
    std::vector<Decimal> payouts;
    std::vector<Ref> paid_objects;  // shown if one is too large
    Ref thirty_six = orv::new_int(rules::payout);
    for (const Step& s : steps) {
        Ref fib = orv::new_int(s.fib);
        Ref scaled = Ref::steal(PyNumber_Multiply(thirty_six.get(), fib.get()));
        Ref win = Ref::steal(PyNumber_Multiply(scaled.get(), base_unit));
        Ref rounded = orv::round_to(win.get(), 2);
        payouts.push_back(read_amount(function, "payout", rounded.get()));
        paid_objects.push_back(rounded);
        k = std::max(k, payouts.back().decimals());  // only an odd number type rounds finer
    }
    if (k > max_decimals) too_many_decimals("base_unit", base_unit);
    unit = to_units(b, k, "base_unit", base_unit);
    target = to_units(g, k, "goal", goal);
    loss = to_units(l, k, "max_loss", max_loss);

    std::int64_t grid = 0, stakes = 0;
    for (std::size_t j = 0; j < steps.size(); ++j) {
        Step& s = steps[j];
        stakes += numbers * unit * s.fib;
        const std::int64_t payout = to_units(payouts[j], k, "payout", paid_objects[j].get());
        s.stakes = stakes;
        s.gain = payout - stakes;
        if (s.gain <= 0) {
            Ref shown_unit = Ref::steal(PyObject_Repr(base_unit));
            Ref paid = format_units(payout, k), staked = format_units(stakes, k);
            PyErr_Format(PyExc_ValueError,
                         "base_unit %U is too small for the exact method: a hit after %zu misses "
                         "pays %U, rounded to cents, against stakes of %U and would not raise "
                         "the balance",
                         shown_unit.get(), j, paid.get(), staked.get());
            orv::throw_error();
        }
        grid = std::gcd(grid, s.gain);
    }

    // Restart balances initial + grid * n for n_lo <= n <= n_hi: at least the first stake
    // above the loss limit, below the goal. Above n_hi the run has succeeded.
    const std::int64_t n_lo = ceil_div(numbers * unit - loss, grid);
    const std::int64_t n_hi = ceil_div(target, grid) - 1;
    const std::int64_t states = n_hi - n_lo + 1;
    if (states > max_states) {
        Ref step = format_units(grid, k);
        Ref message = Ref::steal(PyUnicode_FromFormat(
            "%s(): too large for the exact method: goal %R and max_loss %R in balance steps of "
            "%U need %lld states, above its limit of %lld",
            function, goal, max_loss, step.get(), static_cast<long long>(states),
            static_cast<long long>(max_states)));
        raise_too_large(message.get());
    }

    const std::size_t count = steps.size();
    std::vector<std::int64_t> jump(count), reach(count);
    std::vector<double> weight(count), reached(count);
    double w = 1.0;
    for (std::size_t j = 0; j < count; ++j) {
        jump[j] = steps[j].gain / grid;
        reach[j] = steps[j].stakes - loss;  // step j is played from n iff grid * n >= reach[j]
        reached[j] = w;                     // chance that a cycle gets to step j
        weight[j] = w * hit;                // chance that it ends there with a hit
        w *= miss;
    }

    const std::int64_t top = states - 1;
    std::vector<double> chance(static_cast<std::size_t>(states));
    std::vector<double> spins(with_spins ? static_cast<std::size_t>(states) : 0);
    std::size_t played = count;
    for (std::int64_t i = top; i >= 0; --i) {
        const std::int64_t n = n_lo + i;
        while (played > 0 && grid * n < reach[played - 1]) --played;
        double total = 0.0;
        for (std::size_t j = 0; j < played; ++j) {
            const std::int64_t m = i + jump[j];
            total += weight[j] * (m > top ? 1.0 : chance[static_cast<std::size_t>(m)]);
        }
        chance[static_cast<std::size_t>(i)] = total;
        if (with_spins) {
            double expected = 0.0;
            for (std::size_t j = 0; j < played; ++j) {
                const std::int64_t m = i + jump[j];
                expected += reached[j];
                if (m <= top) expected += weight[j] * spins[static_cast<std::size_t>(m)];
            }
            spins[static_cast<std::size_t>(i)] = expected;
        }
    }
    const auto start = static_cast<std::size_t>(-n_lo);
    return {std::min(1.0, chance[start]), with_spins ? spins[start] : 0.0};
}

Ref goal_probability(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                     PyObject* max_loss) {
    return orv::new_float(
        solve("goal_probability", base_unit, initial_balance, goal, max_loss, false).chance);
}

Ref expected_spins(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                   PyObject* max_loss) {
    return orv::new_float(
        solve("expected_spins", base_unit, initial_balance, goal, max_loss, true).spins);
}

Ref best_base_unit(PyObject* base_units, PyObject* initial_balance, PyObject* goal,
                   PyObject* max_loss) {
    constexpr const char* function = "best_base_unit";
    check_amount(function, "initial_balance", initial_balance);
    check_amount(function, "goal", goal);
    check_amount(function, "max_loss", max_loss);

    Ref units = Ref::steal(PyObject_GetIter(base_units));
    Ref best;
    double best_chance = 0.0;
    while (PyObject* next = PyIter_Next(units.get())) {
        Ref unit = Ref::steal(next);
        // A base unit above the goal, the balance or the loss limit is not offered; it scores
        // 0.0 and still takes part, as in the estimated search.
        const bool eligible = orv::compare_true(unit.get(), goal, Py_LE) &&
                              orv::compare_true(unit.get(), initial_balance, Py_LE) &&
                              orv::compare_true(unit.get(), max_loss, Py_LE);
        const double chance =
            eligible ? solve(function, unit.get(), initial_balance, goal, max_loss, false).chance
                     : 0.0;
        if (!best || chance > best_chance) {  // ties go to the earliest
            best = unit;
            best_chance = chance;
        }
    }
    if (PyErr_Occurred()) orv::throw_error();
    if (!best) orv::raise(PyExc_ValueError, "best_base_unit(): base_units is empty");
    Ref chance = orv::new_float(best_chance);
    return Ref::steal(PyTuple_Pack(2, best.get(), chance.get()));
}

}  // namespace odds
