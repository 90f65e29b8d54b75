// The host calls, pauses and small statement helpers of live play.

#include "live_scope.hpp"

#include <vector>

namespace orvane::live {
namespace {

// Live play reaches Python through these helpers, working on the object pointers it is handed.
// Host functions and `sleep` are looked up by name at call time, so a replacement made during play
// takes effect. Both pauses box their number and meet in `sleep_for`, while `chart` and
// `unpack_pair` turn bad values into Python exceptions.
const orv::Name n_rotanda("Rotanda"), n_sleep("sleep");

}  // namespace

Ref rotanda(const orv::Name& op, std::initializer_list<PyObject*> args) {
    return orv::call_global_attr(module(), n_rotanda, op, args);
}

Ref call_with_keyword(PyObject* fn, std::initializer_list<PyObject*> args, const orv::Name& key,
                      PyObject* value) {
    std::vector<PyObject*> stack(args);
    // Vectorcall wants keyword values after the positional ones, with only the latter counted: two
    // args give three stack entries and a count of 2.
    stack.push_back(value);
    Ref kwnames = Ref::steal(PyTuple_Pack(1, key.get()));
    return Ref::steal(PyObject_Vectorcall(fn, stack.data(), args.size(), kwnames.get()));
}

namespace {

void sleep_for(const LiveScope& scope, PyObject* seconds) {
    // Fetched at every pause: whoever replaces time.sleep sees each one.
    Ref sleep = orv::getattr(scope.time.get(), n_sleep);
    orv::call(sleep.get(), {seconds});
}

}  // namespace

void pause(const LiveScope& scope, double seconds) {
    Ref s = orv::new_float(seconds);
    sleep_for(scope, s.get());
}

// Keeps whole seconds a Python int. A plain int argument is ambiguous between the overloads, so
// pass 2L or 2.0.
void pause(const LiveScope& scope, long seconds) {
    Ref s = orv::new_int(seconds);
    sleep_for(scope, s.get());
}

PyObject* chart(PyObject* live_graph) {
    if (!live_graph) {
        orv::raise(PyExc_UnboundLocalError, "cannot access local variable 'live_graph' where it "
                                            "is not associated with a value");
    }
    return live_graph;
}

std::pair<Ref, Ref> unpack_pair(PyObject* value) {
    PyObject* it = PyObject_GetIter(value);
    if (!it) {
        // A TypeError raised inside the type's own `__iter__` passes through unchanged, since
        // `tp_iter` is then set.
        if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(value)->tp_iter == nullptr &&
            !PySequence_Check(value)) {
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                         Py_TYPE(value)->tp_name);
        }
        orv::throw_error();
    }
    Ref items = Ref::steal(it);
    Ref got[2];
    for (int i = 0; i < 2; ++i) {
        got[i] = Ref::steal_or_null(PyIter_Next(items.get()));
        if (!got[i]) {
            // Null means either exhaustion or an error, so a pending exception goes first.
            if (PyErr_Occurred()) orv::throw_error();
            PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", i);
            orv::throw_error();
        }
    }
    // One extra fetch settles it, so even an endless iterator stops here.
    Ref extra = Ref::steal_or_null(PyIter_Next(items.get()));
    if (extra) orv::raise(PyExc_ValueError, "too many values to unpack (expected 2)");
    if (PyErr_Occurred()) orv::throw_error();
    return {std::move(got[0]), std::move(got[1])};
}

}  // namespace orvane::live
