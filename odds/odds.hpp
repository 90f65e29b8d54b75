// What the exact-odds module's files share: exact amounts, the solver and the work functions
// behind the exported entries. Work functions take borrowed arguments, return owned results.
#pragma once

#include "orvane/interp.hpp"
#include "orvane/ref.hpp"

#include <cstdint>

namespace odds {

using orv::Ref;

// ProblemTooLarge (a ValueError): the problem does not fit the exact method's limits.
PyObject* too_large_type();
[[noreturn]] void raise_too_large(PyObject* message);  // steals nothing, message is a str

// An amount held exactly: digits * 10**exponent, digits without trailing zeros.
struct Decimal {
    std::int64_t digits = 0;
    int exponent = 0;
    int decimals() const { return exponent < 0 ? -exponent : 0; }
};

// A number argument as an exact decimal: an int as it is, any other real number by the
// shortest decimal that reads back as the same double (what repr() shows, the amount typed).
// TypeError for a non-number, ValueError for a non-finite one, ProblemTooLarge past int64.
Decimal read_amount(const char* function, const char* name, PyObject* value);
// The same type and finiteness tests, for an amount whose size does not matter.
void check_amount(const char* function, const char* name, PyObject* value);

// `value` in whole units of 10**-k, or ProblemTooLarge naming `name` beyond `max_units`.
std::int64_t to_units(const Decimal& value, int k, const char* name, PyObject* shown);

// "0.01", "5", "0.000001": `units` steps of 10**-k written as a decimal amount.
Ref format_units(std::int64_t units, int k);

struct Answer {
    double chance;  // of reaching the goal, 0 to 1
    double spins;   // expected number of spins of a run (only when asked for)
};

// The exact answer for one run's four amounts.
Answer solve(const char* function, PyObject* base_unit, PyObject* initial_balance,
             PyObject* goal, PyObject* max_loss, bool with_spins);

Ref goal_probability(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                     PyObject* max_loss);
Ref expected_spins(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                   PyObject* max_loss);
Ref best_base_unit(PyObject* base_units, PyObject* initial_balance, PyObject* goal,
                   PyObject* max_loss);
Ref estimate_interval(PyObject* percentage, PyObject* runs);
// The chain of a whole live session in cents (session.cpp); the package prepares its steps.
Ref session_chain(PyObject* totals, PyObject* payouts, PyObject* limit_step,
                  PyObject* repeats_last, PyObject* initial_balance, PyObject* goal,
                  PyObject* max_loss, PyObject* numbers, PyObject* method, PyObject* floor,
                  PyObject* target);
// The greatest chance of the goal over every equal-stake straight-up system, all amounts in
// whole chips (ceiling.cpp); orvane_odds.ceiling reads the player's amounts into chips.
Ref ceiling_solve(PyObject* goal, PyObject* max_loss, PyObject* limit, PyObject* exact_chips,
                  PyObject* vectors, PyObject* bound_goal, PyObject* bound_loss);

}  // namespace odds
