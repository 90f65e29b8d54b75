// The goal probability from 1000 simulated runs, and the search for the best base unit.

#include "fast_path.hpp"

namespace orvane {
namespace {

using orv::Name;
const Name n_simulator("Orvane_Simulator"), n_percentage("Orvane_Percentage"),
    n_rotanda("Rotanda"), n_get_base_units("get_base_units"), n_max("max"), n_index("index");

// Both the number of runs and the divisor of the final share, so the two cannot drift apart.
constexpr long repetitions = 1000;

}  // namespace

// Counts the runs that answer "yes" and returns their percentage. The unnamed fifth argument is
// accepted but has no effect on the result.
Ref estimate_percentage(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                        PyObject* max_loss, PyObject*, PyObject* already_checked) {
    // The search below passes True here, so its own message is printed once instead of one for
    // each candidate.
    if (!orv::truth(already_checked)) orv::print_line("Please wait while calculating the probability ...");
    Ref yes = orv::new_str("yes");
    Ref result = orv::new_int(0);
    // Once false it stays false, and the remaining runs are all played through the simulator
    // object.
    bool native = true;
    for (long i = 0; i < repetitions; ++i) {
        // Looked up at every run: a replacement bound to the module later is the one used.
        Ref simulator = orv::lookup_global(module(), n_simulator);
        // While it is the module's own, the runs still to play may go natively in one go;
        // the count stays an int then, and adding the successes at once is the same.
        if (native && PyLong_CheckExact(result.get()) &&
            is_own_function(simulator.get(), "Orvane_Simulator")) {
            RunBatch batch = play_runs(base_unit, initial_balance, goal, max_loss, repetitions - i);
            if (batch.runs > 0) {
                Ref yes_count = orv::new_int(batch.yes);
                result = Ref::steal(PyNumber_Add(result.get(), yes_count.get()));
                // The loop's own ++i supplies the last step: a batch of 400 from i = 0 sets i to
                // 399, and the next pass asks for the 600 left.
                i += batch.runs - 1;
                native = batch.again;
                continue;
            }
            // An empty batch has drawn nothing, so run i is still to be played and falls through
            // to the call below.
            native = false;
        }
        Ref answer = orv::call(simulator.get(), {base_unit, initial_balance, goal, max_loss});
        Ref hit = orv::compare(answer.get(), yes.get(), Py_EQ);
        // A True counts as 1. A replaced simulator may answer with objects whose comparison gives
        // something else; if the total stops being an exact int, the check above rules out further
        // batches.
        result = Ref::steal(PyNumber_Add(result.get(), hit.get()));
    }
    Ref hundred = orv::new_int(100), count = orv::new_int(repetitions);
    // Multiplying first keeps an int count exact, leaving the division as the one inexact step:
    // 473 hits give 47300 / 1000 = 47.3.
    Ref scaled = Ref::steal(PyNumber_Multiply(result.get(), hundred.get()));
    Ref share = Ref::steal(PyNumber_TrueDivide(scaled.get(), count.get()));
    return orv::round_to(share.get(), 2);
}

// Returns the pair (base unit, percentage) for the candidate with the highest estimate.
Ref find_optimal_base_unit(PyObject* casino, PyObject* table, PyObject* currency,
                           PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                           PyObject* username) {
    orv::print_line("Please wait while calculating the optimal base unit ...");
    // Gets one entry per base unit, in the same order, so a position here is also a position in
    // base_units.
    Ref percentages = Ref::steal(PyList_New(0));
    Ref base_units = orv::call_global_attr(module(), n_rotanda, n_get_base_units,
                                           {casino, table, currency});
    Ref units = Ref::steal(PyObject_GetIter(base_units.get()));
    while (PyObject* next = PyIter_Next(units.get())) {
        Ref base_unit = Ref::steal(next);
        Ref percentage;
        // A unit equal to a limit still qualifies. One above any of the three is not simulated and
        // draws no random numbers.
        if (orv::compare_true(base_unit.get(), goal, Py_LE) &&
            orv::compare_true(base_unit.get(), initial_balance, Py_LE) &&
            orv::compare_true(base_unit.get(), max_loss, Py_LE)) {
            // Going through the module's global lets a rebound percentage function take part in
            // the search.
            Ref estimate = orv::lookup_global(module(), n_percentage);
            percentage = orv::call(estimate.get(), {base_unit.get(), initial_balance, goal, max_loss,
                                                    username, Py_True});
        } else {
            // The placeholder keeps later positions aligned with base_units.
            percentage = orv::new_float(0.0);
        }
        orv::check(PyList_Append(percentages.get(), percentage.get()));
    }
    // PyIter_Next returns null both at the end and on an error; only the pending exception tells
    // them apart.
    if (PyErr_Occurred()) orv::throw_error();

    Ref max = orv::lookup_builtin(n_max);
    // With no base units the list is empty and max raises ValueError.
    Ref best = orv::call(max.get(), {percentages.get()});
    // The first match wins a tie: 12.5, 40.1, 40.1 gives index 1. If every unit was over a limit,
    // the first one is chosen with 0.0.
    Ref index = orv::call_method(percentages.get(), n_index, {best.get()});
    Ref chosen = Ref::steal(PyObject_GetItem(base_units.get(), index.get()));
    return Ref::steal(PyTuple_Pack(2, chosen.get(), best.get()));
}

}  // namespace orvane
