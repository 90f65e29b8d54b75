// The estimation's native path and what it shares with the interpreted run.
//
// A run is played natively only where that is provably the same as the interpreted run:
// same draws from the same generator, same arithmetic to the last bit, same state of the
// generator afterwards. Everything else, and every run the native path has to give up half
// way, is played on interpreter objects by `GenericRun`.
#pragma once

#include "mersenne_twister.hpp"
#include "orvane.hpp"

#include <cstddef>
#include <vector>

namespace orvane {

// One run on interpreter objects: every operation as the interpreter evaluates it on the
// objects given, `random.randint(0, 36)` looked up through the module globals at each spin.
// It can stop after a number of spins and go on later, or start from a balance and step that
// the native path reached.
class GenericRun {
public:
    // Borrowed arguments; they outlive the run.
    GenericRun(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss);
    // A run that stands at `balance` on step `index` of the progression.
    GenericRun(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
               Ref balance, std::size_t index);

    // Plays until the run ends (true) or until `spins` more spins were played (false);
    // a negative `spins` plays to the end.
    bool play(long long spins = -1);
    // "yes" or "no", for a run that has ended.
    Ref answer() const;

    PyObject* balance() const noexcept { return balance_.get(); }
    std::size_t index() const noexcept { return index_; }

private:
    PyObject *base_unit_, *initial_balance_, *goal_, *max_loss_;
    Ref one_, thirteen_, payout_, highest_, zero_;
    Ref balance_;
    std::vector<Ref> fibonacci_;
    std::size_t index_ = 0;
};

namespace fast {

// The generator behind the module global `random`, when `random.randint(0, 36)` is, right
// now, the stock draw of that stock generator; nullptr otherwise (borrowed).
PyObject* stock_generator();

// The stock generator class's base (`_random.Random`) and its own methods, as the last
// `stock_generator()` that found a generator saw them (borrowed, kept for the process).
struct StateMethods {
    PyTypeObject* base;
    PyObject* getstate;
    PyObject* setstate;
    PyObject* getrandbits;
};
StateMethods state_methods();

// Whether taking and handing back a generator's state costs next to nothing (a copy of its
// words) rather than a round of getstate() and setstate().
bool transfer_is_cheap();

// The state of a generator that `stock_generator()` gave, with the `methods` it saw then,
// into `stream`; false when it is not in the form the stream takes.
bool read_state(PyObject* generator, const StateMethods& methods, PocketStream& stream);
// The stream's state back into the generator.
void write_state(PyObject* generator, const StateMethods& methods, const PocketStream& stream);

}  // namespace fast

// Plays `run` (an ended one, or one stopped after some spins) to its end, natively where
// provably the same, and returns its answer.
Ref finish_run(GenericRun& run, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
               PyObject* max_loss);

// Up to `runs` runs of `Orvane_Simulator(base_unit, initial_balance, goal, max_loss)` played
// natively with one transfer of the generator's state. `runs` is 0 when the native path
// cannot be taken (nothing was drawn then). `again` tells whether the caller may ask again
// for the runs still to play (after interpreter code had the chance to run in between).
struct RunBatch {
    long runs = 0;
    long long yes = 0;
    bool again = false;
};
RunBatch play_runs(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                   PyObject* max_loss, long runs);

}  // namespace orvane
