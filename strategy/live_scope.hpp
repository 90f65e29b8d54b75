// What one live play shares between its loop and its inner rules: the scope object the rules
// read when they run, the host calls, the pauses, and the rules themselves.
#pragma once

#include "orvane.hpp"

#include <initializer_list>
#include <utility>

namespace orvane::live {

// The variables of one live play that its rules read at the moment they run. One per call of
// Orvane_Strategy, owned by it; the loop rebinds `balance` as the play goes.
struct LiveScope {
    Ref casino, table, currency, version;
    Ref initial_balance;  // rounded to 2 decimals before the loop
    Ref balance;          // the live balance
    Ref time;             // the standard time module: every pause is its `sleep`, looked up then
    Ref max_index;        // MAX_INDEX
};

// `Rotanda.<op>(args...)`, the host module looked up in the module globals now.
Ref rotanda(const orv::Name& op, std::initializer_list<PyObject*> args);

// `fn(*args, key=value)`.
Ref call_with_keyword(PyObject* fn, std::initializer_list<PyObject*> args, const orv::Name& key,
                      PyObject* value);

// `time.sleep(seconds)` on the scope's time module, `sleep` looked up at each pause.
void pause(const LiveScope& scope, double seconds);
void pause(const LiveScope& scope, long seconds);

// The chart, or the interpreter's UnboundLocalError when the play has none (a `liveStats`
// that turned true after the chart would have been opened).
PyObject* chart(PyObject* live_graph);

// `a, b = value`, with the interpreter's messages.
std::pair<Ref, Ref> unpack_pair(PyObject* value);

// ---- progression and stake rules ----

// The progression stretched to `upto_len` entries by the Fibonacci rule (a new list of floats).
Ref extend_fib(PyObject* seq, Py_ssize_t upto_len);
// The positions of the table limits, by bet type, in the list `max_bets` answers.
Ref build_max_index();
// Whether a stake on one number, rounded to 2 decimals, fits under the straight-up limit.
bool per_number_limit_ok(const LiveScope& scope, PyObject* stake_per_number);
// The host's winning number as an int, or -1 when it is not one.
Ref normalize_result(PyObject* x);

// ---- placement ----

// Lays `total_amount` spread over `numbers` through the host's chip plan.
void place_numbers_optimized(const LiveScope& scope, PyObject* total_amount, PyObject* numbers);

// ---- the end of a play ----

// What the loop leaves for the results (borrowed; `live_graph` null without the chart).
struct PlayEnd {
    PyObject* base_unit;
    PyObject* goal;      // rounded
    PyObject* max_loss;  // rounded
    PyObject* to_addr;
    PyObject* live_stats;
    long long spin;
    PyObject* spins;
    PyObject* balances;
    PyObject* label;
    PyObject* live_graph;
    PyObject* start_time;
    PyObject* datetime;  // the datetime class
};

// The final chart point, the outcome, the saved record and lists, the e-mail and the chart run.
void finish_play(const LiveScope& scope, const PlayEnd& end);

}  // namespace orvane::live
