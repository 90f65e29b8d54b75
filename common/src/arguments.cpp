#include "orvane/arguments.hpp"

namespace orv {
namespace {

[[noreturn]] void raise_count(const char* function, Py_ssize_t count, Py_ssize_t given) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 function, "exactly", count, "s", given);
    throw PyError();
}

// Index of the keyword named `param` in `kwnames`, or -1.
Py_ssize_t find_keyword(PyObject* kwnames, const char* param) {
    const Py_ssize_t n = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, param) == 0) return k;
    }
    return -1;
}

// Position of the parameter named `key`, or -1.
Py_ssize_t find_parameter(const char* const* params, Py_ssize_t count, PyObject* key) {
    for (Py_ssize_t i = 0; i < count; ++i)
        if (PyUnicode_CompareWithASCIIString(key, params[i]) == 0) return i;
    return -1;
}

}  // namespace

void bind_arguments(const char* function, const char* const* params, Py_ssize_t count,
                    PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    if (nkw == 0) {
        if (nargs != count) raise_count(function, count, nargs);
        for (Py_ssize_t i = 0; i < count; ++i) out[i] = args[i];
        return;
    }
    if (nargs > count) raise_count(function, count, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];

    Py_ssize_t used = 0;
    for (Py_ssize_t i = nargs; i < count; ++i) {
        const Py_ssize_t k = find_keyword(kwnames, params[i]);
        if (k < 0) raise_count(function, count, i);
        out[i] = args[nargs + k];
        ++used;
    }
    if (used == nkw) return;

    // Some keyword bound nothing: report the first offending one, in the order passed.
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", function);
            throw PyError();
        }
        const Py_ssize_t i = find_parameter(params, count, key);
        if (i >= 0 && i < nargs) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                         function, key);
            throw PyError();
        }
        if (i < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function,
                         key);
            throw PyError();
        }
    }
}

}  // namespace orv
