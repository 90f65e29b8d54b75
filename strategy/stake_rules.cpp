// The progression and stake rules of live play.

#include "live_scope.hpp"

namespace orvane::live {
namespace {

const orv::Name n_max_bets("max_bets"), n_straight_up("straight_up");

Ref float_entry(double v) { return orv::new_float(v); }

}  // namespace

// Builds a new list and leaves `seq` as it was. Entries already there are kept even past
// `upto_len`, which is a minimum length and not a cut: (2, 3) with 5 gives 2, 3, 5, 8, 13. An
// entry that does not convert to float throws.
Ref extend_fib(PyObject* seq, Py_ssize_t upto_len) {
    Ref s = Ref::steal(PyList_New(0));
    Ref items = Ref::steal(PyObject_GetIter(seq));
    while (PyObject* next = PyIter_Next(items.get())) {
        Ref x = Ref::steal(next);
        Ref v = orv::to_float(x.get());
        const double d = PyFloat_AS_DOUBLE(v.get());
        // Negative and NaN entries are dropped; a negative zero is kept as 0.0.
        if (!(d >= 0.0)) continue;
        Ref kept = d > 0.0 ? std::move(v) : float_entry(0.0);
        orv::check(PyList_Append(s.get(), kept.get()));
    }
    if (PyErr_Occurred()) orv::throw_error();

    // The growth below adds the last two entries, so there must be two: an empty list becomes 1, 1
    // and a lone 5 becomes 5, 5.
    if (PyList_GET_SIZE(s.get()) == 0) {
        for (int i = 0; i < 2; ++i) {
            Ref one = float_entry(1.0);
            orv::check(PyList_Append(s.get(), one.get()));
        }
    } else if (PyList_GET_SIZE(s.get()) == 1) {
        orv::check(PyList_Append(s.get(), PyList_GET_ITEM(s.get(), 0)));
    }

    while (PyList_GET_SIZE(s.get()) < upto_len) {
        const Py_ssize_t n = PyList_GET_SIZE(s.get());
        // The unchecked float macros hold because every entry was put in here as a float.
        const double sum = PyFloat_AS_DOUBLE(PyList_GET_ITEM(s.get(), n - 1)) +
                           PyFloat_AS_DOUBLE(PyList_GET_ITEM(s.get(), n - 2));
        Ref raw = float_entry(sum);
        // The rounded value is what the next sum reads, so float noise does not build up along the
        // progression.
        Ref next = orv::round_to(raw.get(), 6);
        orv::check(PyList_Append(s.get(), next.get()));
    }
    return s;
}

// Maps each bet kind to its place in `keys`, "straight_up" to 0 up to "even_chance" to 6. Such a
// place indexes the host's limits in per_number_limit_ok, so reordering the keys changes which
// limit is read.
Ref build_max_index() {
    static constexpr const char* keys[] = {"straight_up", "split",           "street",
                                           "corner",      "double_street",   "dozen_or_column",
                                           "even_chance"};
    Ref table = Ref::steal(PyDict_New());
    long position = 0;
    for (const char* key : keys) {
        Ref value = orv::new_int(position++);
        orv::check(PyDict_SetItemString(table.get(), key, value.get()));
    }
    return table;
}

bool per_number_limit_ok(const LiveScope& scope, PyObject* stake_per_number) {
    const double stake = PyFloat_AsDouble(stake_per_number);
    // -1.0 is also a valid conversion; only a pending error tells the two apart.
    if (stake == -1.0 && PyErr_Occurred()) orv::throw_error();
    Ref exact = orv::new_float(stake);
    // Rounded first: a stake over the limit by less than half a cent still fits.
    Ref rounded = orv::round_to(exact.get(), 2);
    Ref limits = rotanda(n_max_bets, {scope.casino.get(), scope.table.get()});
    Ref position = Ref::steal(PyObject_GetItem(scope.max_index.get(), n_straight_up.get()));
    Ref limit = Ref::steal(PyObject_GetItem(limits.get(), position.get()));
    return orv::compare_true(rounded.get(), limit.get(), Py_LE);
}

// Converts as Python's int() does: "17" gives 17, and 17.9 is cut to 17.
Ref normalize_result(PyObject* x) {
    PyObject* n = PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyLong_Type), x);
    if (n) return Ref::steal(n);
    // Whatever the host answered that is not a whole number counts as no number at all.
    PyErr_Clear();
    // -1 lies below the lowest pocket, 0, so it cannot match a number on the wheel.
    return orv::new_int(-1);
}

}  // namespace orvane::live
