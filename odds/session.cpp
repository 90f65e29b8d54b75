// `session_chain`, the interpreter's door to the exact odds of a whole live session: it reads
// the steps the package prepared (parse), hands them to the numerical core with the
// interpreter's lock released, so that several sessions can be worked out at once on threads
// (build, solve and summarise: chain_build.cpp, chain_solve.cpp, session_summary.cpp), turns
// the core's OddsError into the Python error, and returns the figures as a dict (marshal).

#include "chain.hpp"
#include "odds.hpp"

#include <cstring>
#include <exception>
#include <optional>

namespace odds {
namespace {

std::int64_t read_int(const char* name, PyObject* value) {
    if (PyBool_Check(value) || !PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "session_chain(): %s must be an int, not %.200s", name,
                     Py_TYPE(value)->tp_name);
        orv::throw_error();
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (v == -1 && PyErr_Occurred()) orv::throw_error();
    if (overflow) {
        PyErr_Format(PyExc_OverflowError, "session_chain(): %s is out of range", name);
        orv::throw_error();
    }
    return v;
}

double read_float(const char* name, PyObject* value) {
    if (!PyFloat_Check(value)) {
        PyErr_Format(PyExc_TypeError, "session_chain(): %s must be a float, not %.200s", name,
                     Py_TYPE(value)->tp_name);
        orv::throw_error();
    }
    return PyFloat_AS_DOUBLE(value);
}

std::vector<std::int64_t> read_ints(const char* name, PyObject* sequence) {
    Ref fast = Ref::steal(PySequence_Fast(sequence, name));
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(fast.get());
    std::vector<std::int64_t> out(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i)
        out[static_cast<std::size_t>(i)] = read_int(name, PySequence_Fast_GET_ITEM(fast.get(), i));
    return out;
}

SessionInput parse(PyObject* totals, PyObject* payouts, PyObject* limit_step,
                   PyObject* repeats_last, PyObject* start, PyObject* goal, PyObject* loss,
                   PyObject* numbers, PyObject* method, PyObject* floor_value,
                   PyObject* target_value) {
    SessionInput in;
    in.totals = read_ints("totals", totals);
    in.payouts = read_ints("payouts", payouts);
    in.limit_step = read_int("limit_step", limit_step);
    in.repeats_last = orv::truth(repeats_last);
    in.start = read_int("initial_balance", start);
    in.goal = read_int("goal", goal);
    in.loss = read_int("max_loss", loss);
    const std::int64_t count = read_int("numbers", numbers);
    if (count < 1 || count > orv::rules::pockets)
        orv::raise(PyExc_ValueError, "session_chain(): numbers must be 1 to 37");
    in.numbers = static_cast<int>(count);
    in.floor_value = read_float("floor", floor_value);
    in.target_value = read_float("target", target_value);
    if (method != Py_None) {
        const char* name = PyUnicode_AsUTF8(method);
        if (!name) orv::throw_error();
        for (int m = 0; m < method_count; ++m)
            if (std::strcmp(name, method_names[m]) == 0) in.method = static_cast<Method>(m);
        if (std::strcmp(name, "plan") == 0) in.method = Method::plan_only;
        // The plan's own choice, with the iterative solver held to a few iterations: the way
        // the tests reach what follows a session it cannot settle.
        if (std::strcmp(name, "capped") == 0) in.iteration_cap = 4;
        if (!in.method && !in.iteration_cap) orv::raise(PyExc_ValueError, "session_chain(): unknown method");
    }
    return in;
}

Ref marshal(const SessionFigures& f) {
    Ref balances = Ref::steal(PyList_New(static_cast<Py_ssize_t>(f.balances.size())));
    Ref chances = Ref::steal(PyList_New(static_cast<Py_ssize_t>(f.chances.size())));
    if (!balances || !chances) orv::throw_error();
    for (std::size_t k = 0; k < f.balances.size(); ++k) {
        PyList_SET_ITEM(balances.get(), static_cast<Py_ssize_t>(k), orv::new_int(f.balances[k]).release());
        PyList_SET_ITEM(chances.get(), static_cast<Py_ssize_t>(k), orv::new_float(f.chances[k]).release());
    }
    return Ref::steal(orv::check(Py_BuildValue(
        "{s:d,s:d,s:d,s:d,s:d,s:d,s:d,s:d,s:d,s:d,s:d,s:(LLL),s:O,s:O,s:L,s:s,s:d,s:L,s:L,s:L,s:L}", "goal", f.goal,
        "loss_stop", f.loss_stop, "limit_stop", f.limit_stop, "won", f.won, "lost", f.lost,
        "tied", f.tied, "table_limit", f.table_limit, "result", f.result / 100, "spins",
        f.spins, "spins_sd", f.spins_sd, "staked", f.staked / 100, "quantiles",
        static_cast<long long>(f.quantiles[0]), static_cast<long long>(f.quantiles[1]),
        static_cast<long long>(f.quantiles[2]), "balances", balances.get(), "chances",
        chances.get(), "states", static_cast<long long>(f.states), "method",
        method_names[static_cast<int>(f.method)], "estimate", f.estimate, "moves", static_cast<long long>(f.moves), "up",
        static_cast<long long>(f.up), "down", static_cast<long long>(f.down), "iterations",
        static_cast<long long>(f.iterations))));
}

}  // namespace

// totals[j], payouts[j]: step j's whole stake and the payout of a hit, in cents; the steps
// after the last repeat it when `repeats_last`; limit_step: the first step the table limit
// stops (-1: none); floor and target: live play's `initial_balance - max_loss` and
// `initial_balance + goal` as the floats it compares with. Returns the raw figures; the
// package builds SessionOdds from them.
Ref session_chain(PyObject* totals, PyObject* payouts, PyObject* limit_step,
                  PyObject* repeats_last, PyObject* start, PyObject* goal, PyObject* loss,
                  PyObject* numbers, PyObject* method, PyObject* floor_value,
                  PyObject* target_value) {
    SessionInput in = parse(totals, payouts, limit_step, repeats_last, start, goal, loss,
                                  numbers, method, floor_value, target_value);
    std::optional<SessionFigures> figures;
    std::exception_ptr failure;
    const bool plan_only = in.method && *in.method == Method::plan_only;
    if (plan_only) in.method.reset();
    Py_BEGIN_ALLOW_THREADS
    try {
        figures = plan_only ? session_plan(in) : session_figures(in);
    } catch (...) {
        failure = std::current_exception();
    }
    Py_END_ALLOW_THREADS
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const OddsError& e) {
            if (e.kind == OddsError::Kind::too_large) {
                Ref message = orv::new_str(e.what());
                raise_too_large(message.get());
            }
            orv::raise(e.kind == OddsError::Kind::arithmetic ? PyExc_ArithmeticError : PyExc_ValueError,
                       e.what());
        }
    }
    return marshal(*figures);
}

}  // namespace odds
