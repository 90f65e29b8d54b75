// The ceiling's entry: whole-chip arguments read, the solve run with the interpreter's lock
// released, its C++ error turned into the matching Python one, the figures handed back.
// orvane_odds.ceiling reads the player's amounts into chips and builds the Ceiling.

#include "ceiling.hpp"
#include "odds.hpp"

#include <cstdint>
#include <limits>

namespace odds {
namespace {

// Reads an exact Python int of at least `least` chips. bool is refused explicitly because it is a
// subclass of int and would pass PyLong_Check.
std::int64_t read_chips(const char* name, PyObject* value, std::int64_t least) {
    if (!PyLong_Check(value) || PyBool_Check(value)) {
        PyErr_Format(PyExc_TypeError, "ceiling_solve() argument '%s' must be an int, not %.200s",
                     name, Py_TYPE(value)->tp_name);
        orv::throw_error();
    }
    int overflow = 0;
    // An int too wide for long long gives -1 with `overflow` set and no exception, so -1 alone is
    // not proof of an error.
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (v == -1 && PyErr_Occurred()) orv::throw_error();
    // Past this no distance fits the solve anyway; ProblemTooLarge says so below.
    constexpr long long most = std::numeric_limits<long long>::max() / 4;
    // A quarter of the range lets `solve` add goal and loss without overflowing: two capped values
    // make at most half of it. A huge limit is capped here too, and is no error, since `solve`
    // cuts it to the distance.
    if (overflow > 0 || v > most) return most;
    if (overflow < 0 || v < least) {
        // The message shows the object's repr, as a value below the long long range has no usable
        // `v`.
        Ref shown = Ref::steal(PyObject_Repr(value));
        PyErr_Format(PyExc_ValueError, "ceiling_solve(): %s must be at least %lld chips, got %U",
                     name, static_cast<long long>(least), shown.get());
        orv::throw_error();
    }
    return v;
}

// Releases the interpreter's lock for its lifetime: taken back before any error is handled.
class Released {
public:
    Released() noexcept : state_(PyEval_SaveThread()) {}
    ~Released() { PyEval_RestoreThread(state_); }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;

private:
    // The thread state given up by the constructor; the same thread must restore it, so the object
    // cannot be copied.
    PyThreadState* state_;
};

// PyList_SET_ITEM takes over the reference it is given, hence release(); it suits only a new list
// whose slots are still empty.
Ref float_list(const std::vector<double>& values) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    for (std::size_t i = 0; i < values.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), orv::new_float(values[i]).release());
    return list;
}

template <class Int>
Ref int_list(const std::vector<Int>& values) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    for (std::size_t i = 0; i < values.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                        orv::new_int(static_cast<long long>(values[i])).release());
    return list;
}

}  // namespace

Ref ceiling_solve(PyObject* goal, PyObject* max_loss, PyObject* limit, PyObject* exact_chips,
                  PyObject* vectors, PyObject* bound_goal, PyObject* bound_loss) {
    ceiling::Problem problem;
    problem.goal = read_chips("goal", goal, 0);
    problem.loss = read_chips("max_loss", max_loss, 0);
    // None becomes -1, the solver's "no limit". A caller's own -1 is refused, while 0 is a real
    // limit under which nothing can be staked.
    problem.limit = limit == Py_None ? -1 : read_chips("limit", limit, 0);
    problem.exact_chips = read_chips("exact_chips", exact_chips, 2);
    problem.keep_vectors = orv::truth(vectors);
    // `solve` looks only at bound_goal to choose between the two pairs, so a goal given alone
    // would be paired with a loss of -1.
    if ((bound_goal == Py_None) != (bound_loss == Py_None)) {
        PyErr_SetString(PyExc_ValueError, "ceiling_solve(): bound_goal and bound_loss go together");
        orv::throw_error();
    }
    if (bound_goal != Py_None) {
        problem.bound_goal = read_chips("bound_goal", bound_goal, 0);
        problem.bound_loss = read_chips("bound_loss", bound_loss, 0);
    }

    ceiling::Result r;
    try {
        // Between here and the end of the try block no Python object may be touched; `problem` and
        // `r` hold plain C++ data. Unwinding destroys `unlocked` before a handler runs, so the
        // handlers below can raise Python errors.
        Released unlocked;
        r = ceiling::solve(problem);
    } catch (const ceiling::Error& e) {
        if (e.kind() == ceiling::Error::Kind::too_large) raise_too_large(orv::new_str(e.what()).get());
        orv::raise(PyExc_ArithmeticError, e.what());
    }

    // Nothing checks the format against the arguments at compile time: each "L" needs a long long,
    // hence the casts, and keys and values must stay in step. "O" adds its own reference to True
    // or False.
    Ref out = Ref::steal(Py_BuildValue(
        "{s:L,s:L,s:L,s:L,s:L,s:O,s:O,s:d,s:d,s:d,s:d,s:d,s:i,s:d,s:d,s:d,s:i,s:L}", "chips",
        static_cast<long long>(r.chips), "factor", static_cast<long long>(r.factor),
        "solved_goal", static_cast<long long>(r.solved_goal), "solved_loss",
        static_cast<long long>(r.solved_loss), "solved_limit",
        static_cast<long long>(r.solved_limit), "exact", r.exact ? Py_True : Py_False,
        "lower_is_bold_play", r.lower_is_bold_play ? Py_True : Py_False,
        "optimum", r.optimum, "bold_play", r.bold_play, "bound", r.bound, "straight_up_bound",
        r.straight_up_bound, "residual", r.residual, "iterations", r.iterations, "final_gain",
        r.expected_final_gain, "staked", r.expected_staked, "spins", r.expected_spins, "first_numbers", r.first_numbers,
        "first_stake", static_cast<long long>(r.first_stake)));
    // The vectors are indexed by distance in chips of `factor`, and describe the coarse system
    // even when lower_is_bold_play is set. With a goal of 0 they are empty.
    if (problem.keep_vectors) {
        orv::check(PyDict_SetItemString(out.get(), "values", float_list(r.values).get()));
        orv::check(PyDict_SetItemString(out.get(), "numbers", int_list(r.policy.numbers).get()));
        orv::check(PyDict_SetItemString(out.get(), "stakes", int_list(r.policy.stake).get()));
    }
    return out;
}

}  // namespace odds
