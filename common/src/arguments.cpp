#include "orvane/arguments.hpp"

namespace orv {
namespace {

[[noreturn]] void raise_count(const char* function, Py_ssize_t count, Py_ssize_t given) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 function, "exactly", count, "s", given);
    throw PyError();
}

// The keyword arguments of a call, in the order passed: the names of a vectorcall with their
// values after the positional ones, or a dict.
struct NamesAndValues {
    PyObject* names;  // tuple, or null
    PyObject* const* values;

    Py_ssize_t size() const { return names ? PyTuple_GET_SIZE(names) : 0; }
    bool next(Py_ssize_t& pos, PyObject*& key, PyObject*& value) const {
        if (pos >= size()) return false;
        key = PyTuple_GET_ITEM(names, pos);
        value = values[pos++];
        return true;
    }
};

struct Dict {
    PyObject* dict;  // or null

    Py_ssize_t size() const { return dict ? PyDict_GET_SIZE(dict) : 0; }
    bool next(Py_ssize_t& pos, PyObject*& key, PyObject*& value) const {
        return PyDict_Next(dict, &pos, &key, &value) != 0;
    }
};

struct Keyword {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
};

// The first keyword named `param`, in the order passed; none has a null key. Compares the text
// of str keys (and of str subclasses) without calling their own __eq__ or __hash__, so two
// keys of one text (a str and a subclass hashing otherwise) can both be there.
template <class Keywords>
Keyword find_keyword(const Keywords& keywords, const char* param) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (keywords.next(pos, key, value))
        if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, param) == 0)
            return {key, value};
    return {};
}

// Position of the parameter named `key`, or -1.
Py_ssize_t find_parameter(const char* const* params, Py_ssize_t count, PyObject* key) {
    for (Py_ssize_t i = 0; i < count; ++i)
        if (PyUnicode_CompareWithASCIIString(key, params[i]) == 0) return i;
    return -1;
}

// Runs no interpreter code, so a dict of keywords cannot change meanwhile.
template <class Keywords>
void bind(const char* function, const char* const* params, Py_ssize_t count,
          PyObject* const* args, Py_ssize_t nargs, const Keywords& keywords, PyObject** out) {
    const Py_ssize_t nkw = keywords.size();
    if (nkw == 0) {
        if (nargs != count) raise_count(function, count, nargs);
        for (Py_ssize_t i = 0; i < count; ++i) out[i] = args[i];
        return;
    }
    if (nargs > count) raise_count(function, count, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];

    Py_ssize_t used = 0;
    for (Py_ssize_t i = nargs; i < count; ++i) {
        const Keyword found = find_keyword(keywords, params[i]);
        if (!found.key) raise_count(function, count, i);
        out[i] = found.value;
        ++used;
    }
    if (used == nkw) return;

    // Some keyword bound nothing: report the first offending one, in the order passed.
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (keywords.next(pos, key, value)) {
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
        // A second key of a bound parameter's text bound nothing: it is unexpected too.
        if (i < 0 || find_keyword(keywords, params[i]).key != key) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function,
                         key);
            throw PyError();
        }
    }
}

}  // namespace

void bind_arguments(const char* function, const char* const* params, Py_ssize_t count,
                    PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
    bind(function, params, count, args, nargs, NamesAndValues{kwnames, args + nargs}, out);
}

void bind_arguments(const char* function, const char* const* params, Py_ssize_t count,
                    PyObject* args, PyObject* kwargs, PyObject** out) {
    bind(function, params, count, PySequence_Fast_ITEMS(args), PyTuple_GET_SIZE(args),
         Dict{kwargs}, out);
}

}  // namespace orv
