// The exact-odds module `_orvane_odds`: its frame, the ProblemTooLarge error and the exported
// functions. The package `orvane_odds` is its public face.

#include "odds.hpp"

#include "orvane/arguments.hpp"
#include "orvane/boundary.hpp"
#include "orvane/module_frame.hpp"
#include "orvane/rules.hpp"

#include <span>
#include <type_traits>

namespace odds {
namespace {

// Exposes the six work functions declared in odds.hpp as a Python extension module. A call goes
// from the method table to a small entry function, which hands the raw arguments and a signature
// to the shared binder; a lambda then passes the bound values by position to the work function, so
// the signature's order decides which value lands where. On import, the init function has the
// module body run, which creates the exception type, then adds the rule constants and the
// functions. The exception type is shared state: the body must have set it before the two
// accessors at the end are of use.
orv::ModuleFrame frame;
// Null until module_body has run; from then on this pointer holds a reference of its own, apart
// from the one the module's dictionary holds.
PyObject* too_large = nullptr;  // the module's exception type, kept for the process

const char* const too_large_doc =
    "The problem does not fit the exact method's limits (balance states, amount size or "
    "decimals); the message says which.";

// The arguments of a run, in the order and with the names a simulated run takes them.
constexpr const char* run_params[] = {"base_unit", "initial_balance", "goal", "max_loss"};

// The position of a name here is its index in the bound array: base_unit arrives as a[0], max_loss
// as a[3]. The template argument must equal the number of names and the size of the Bound the
// entry's lambda takes.
const orv::Signature<4> probability_sig{
    "goal_probability", "orvane_odds.goal_probability",
    {run_params[0], run_params[1], run_params[2], run_params[3]}};
const orv::Signature<4> spins_sig{
    "expected_spins", "orvane_odds.expected_spins",
    {run_params[0], run_params[1], run_params[2], run_params[3]}};
// Only the first name differs from the run's, as this function takes several base units to choose
// from.
const orv::Signature<4> best_sig{
    "best_base_unit", "orvane_odds.best_base_unit",
    {"base_units", run_params[1], run_params[2], run_params[3]}};
// The order must stay that of session_chain()'s parameters. They are all PyObject*, so two swapped
// names would still compile and quietly exchange values: `method` is a[8], `floor` a[9] and
// `target` a[10].
const orv::Signature<11> session_sig{
    "session_chain", "orvane_odds.session_chain",
    {"totals", "payouts", "limit_step", "repeats_last", "initial_balance", "goal", "max_loss",
     "numbers", "method", "floor", "target"}};
const orv::Signature<7> ceiling_sig{
    "ceiling_solve", "orvane_odds.ceiling_solve",
    {"goal", "max_loss", "limit", "exact_chips", "vectors", "bound_goal", "bound_loss"}};
const orv::Signature<2> interval_sig{
    "estimate_interval", "orvane_odds.estimate_interval", {"percentage", "runs"}};

// Takes the fastcall layout: `args` holds nargs positional values, followed by the values of the
// keywords whose names are in the tuple `kw`, which is null when there are none. The unnamed first
// parameter is the function's self.
PyObject* entry_probability(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return orv::call_with_bound_arguments(probability_sig, args, nargs, kw,
                                          [](const orv::Bound<4>& a) {
                                              return goal_probability(a[0], a[1], a[2], a[3]);
                                          });
}

PyObject* entry_spins(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return orv::call_with_bound_arguments(spins_sig, args, nargs, kw, [](const orv::Bound<4>& a) {
        return expected_spins(a[0], a[1], a[2], a[3]);
    });
}

PyObject* entry_best(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return orv::call_with_bound_arguments(best_sig, args, nargs, kw, [](const orv::Bound<4>& a) {
        return best_base_unit(a[0], a[1], a[2], a[3]);
    });
}

PyObject* entry_interval(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return orv::call_with_bound_arguments(interval_sig, args, nargs, kw,
                                          [](const orv::Bound<2>& a) {
                                              return estimate_interval(a[0], a[1]);
                                          });
}

PyObject* entry_session(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return orv::call_with_bound_arguments(session_sig, args, nargs, kw,
                                          [](const orv::Bound<11>& a) {
                                              return session_chain(a[0], a[1], a[2], a[3], a[4],
                                                                   a[5], a[6], a[7], a[8], a[9],
                                                                   a[10]);
                                          });
}

PyObject* entry_ceiling(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return orv::call_with_bound_arguments(ceiling_sig, args, nargs, kw,
                                          [](const orv::Bound<7>& a) {
                                              return ceiling_solve(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
                                          });
}

// PyCFunction has two parameters and the entries have four, so this is a cast between unlike
// function types; the step through void (*)() keeps compilers from warning of it. The interpreter
// casts back by the flags before it calls.
template <class Entry>
PyCFunction fastcall(Entry entry) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
}

// These flags tell the interpreter to call with four parameters, as every entry here expects; a
// row with other flags would have its entry called with the wrong arguments.
constexpr int fastcall_flags = METH_FASTCALL | METH_KEYWORDS;

// Needs static storage: a function object keeps a pointer to its row, not a copy. The null row
// ends the loop in module_body. In each docstring the part before `--` is the signature that
// inspect and help() read.
PyMethodDef functions[] = {
    {"goal_probability", fastcall(entry_probability), fastcall_flags,
     "goal_probability(base_unit, initial_balance, goal, max_loss)\n--\n\n"
     "The exact chance, from 0 to 1, that a simulated run with these amounts reaches its goal.\n"
     "Amounts are read as the decimals they show (a Decimal or a numpy float by its value, a\n"
     "bool refused) and the run's balance is followed exactly in them; the simulated run adds\n"
     "unrounded floats, so the two differ only where a stop test meets its boundary exactly\n"
     "(see the package docstring). session_odds follows live play's own floats instead."},
    {"expected_spins", fastcall(entry_spins), fastcall_flags,
     "expected_spins(base_unit, initial_balance, goal, max_loss)\n--\n\n"
     "The expected number of spins of such a run."},
    {"best_base_unit", fastcall(entry_best), fastcall_flags,
     "best_base_unit(base_units, initial_balance, goal, max_loss)\n--\n\n"
     "(base unit, exact chance) for the base unit with the highest exact chance; a base unit\n"
     "above the goal, the balance or the loss limit scores 0.0; ties go to the earliest."},
    {"estimate_interval", fastcall(entry_interval), fastcall_flags,
     "estimate_interval(percentage, runs)\n--\n\n"
     "(low, high), in percent: the 95% Wilson interval of a percentage from `runs` runs."},
    {"session_chain", fastcall(entry_session), fastcall_flags,
     "session_chain(totals, payouts, limit_step, repeats_last, initial_balance, goal, max_loss, "
     "numbers, method, floor, target)\n--\n\n"
     "The raw figures of a live session's chain, all amounts in cents (orvane_odds.session_odds\n"
     "prepares the steps and builds SessionOdds from them); method None picks the solver, or\n"
     "'one pass', 'elimination', 'iterative'; floor and target are live play's\n"
     "initial_balance - max_loss and initial_balance + goal, the floats its stop tests compare\n"
     "with. The work runs with the interpreter's lock released."},
    {"ceiling_solve", fastcall(entry_ceiling), fastcall_flags,
     "ceiling_solve(goal, max_loss, limit, exact_chips, vectors, bound_goal, bound_loss)\n--\n\n"
     "The raw figures of the greatest chance of the goal, all amounts in whole chips (limit\n"
     "None: no limit; above exact_chips from floor to goal, solved on a coarser chip;\n"
     "vectors: with each state's value and optimal move; bound_goal and bound_loss: the\n"
     "amounts the bound of any system is of, in any one unit, or None for the chips).\n"
     "orvane_odds.ceiling builds the Ceiling from them."},
    {nullptr, nullptr, 0, nullptr},
};

// Builds a new tuple, doubles becoming floats and other values ints; an empty span gives an empty
// tuple.
template <class T>
Ref tuple_of(std::span<const T> values) {
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(values.size())));
    Py_ssize_t i = 0;
    for (T v : values) {
        Ref item;
        if constexpr (std::is_same_v<T, double>)
            item = orv::new_float(v);
        else
            item = orv::new_int(v);
        // PyTuple_SET_ITEM steals the reference, so the item must release it, or it would be
        // dropped twice.
        PyTuple_SET_ITEM(tuple.get(), i++, item.release());
    }
    return tuple;
}

// The game's rules as the package reads them (see orvane/rules.hpp for what each means, and
// for the two formulas of a payout).
void add_rules(PyObject* module) {
    namespace rules = orv::rules;
    // PyModule_AddObjectRef takes a reference of its own, so `value` still drops its own at the
    // end.
    const auto add = [module](const char* name, Ref value) {
        orv::check(PyModule_AddObjectRef(module, name, value.get()));
    };
    add("POCKETS", orv::new_int(rules::pockets));
    add("PAYOUT", orv::new_int(rules::payout));
    add("SIMULATED_NUMBERS", orv::new_int(rules::simulated_numbers));
    // The element type is spelled out because deduction does not consider conversions to a span.
    add("DEFAULT_NUMBERS", tuple_of<int>(rules::default_numbers));
    add("DEFAULT_PROGRESSION", tuple_of<int>(rules::default_progression));
    add("PROGRESSION_LENGTH", orv::new_int(rules::progression_length));
    add("QUANTILE_LEVELS", tuple_of<double>(rules::quantile_levels));
}

void module_body(PyObject* module) {
    // Created once: if the body runs again, the same type is reused, so an except clause holding
    // the earlier one still matches. The part of the name before the dot becomes the type's
    // __module__, and the ValueError base lets callers catch either.
    if (!too_large) {
        too_large = orv::check(PyErr_NewExceptionWithDoc("orvane_odds.ProblemTooLarge",
                                                         too_large_doc, PyExc_ValueError, nullptr));
    }
    orv::check(PyModule_AddObjectRef(module, "ProblemTooLarge", too_large));
    add_rules(module);
    // Becomes each function's __module__, so they show the public package's name and not that of
    // `_orvane_odds`.
    Ref modname = orv::new_str("orvane_odds");
    for (PyMethodDef* def = functions; def->ml_name; ++def) {
        // The null self is what the entries receive as their ignored first argument.
        Ref fn = Ref::steal(PyCFunction_NewEx(def, nullptr, modname.get()));
        orv::check(PyModule_AddObjectRef(module, def->ml_name, fn.get()));
    }
}

}  // namespace

// Returns a borrowed reference, null before module_body has run.
PyObject* too_large_type() { return too_large; }

// PyErr_SetObject takes its own reference to the message, so a caller's Ref may drop its own while
// the C++ exception unwinds, as in session_chain().
void raise_too_large(PyObject* message) {
    PyErr_SetObject(too_large, message);
    orv::throw_error();
}

}  // namespace odds

// The interpreter finds this function by name: what follows PyInit_ must be the extension module's
// own name, underscore included.
PyMODINIT_FUNC PyInit__orvane_odds(void) {
    return orv::init_module_frame(odds::frame, "_orvane_odds", odds::module_body, false);
}
