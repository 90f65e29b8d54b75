// The saved form's commonest text, a plain list of whole numbers ("8, 11, 17"), read without a
// syntax tree. ast.literal_eval builds one of some 500 bytes per byte of text: a long list of
// numbers would take many times the memory of the file it came from.
//
// Only a text that the literal reading surely takes is read here, and it is read as that
// reading and its conversions would read it: exact str, nothing but ASCII digits, "+" and "-",
// commas, spaces and tabs, in the shape
//     blanks? item (blanks? "," blanks? item)* (blanks? ",")? blanks?
//     item = ("+" | "-")? blanks? digits        no leading zero unless all digits are zeros
// One item alone reads as an int and several as a tuple; both give the same list here. Anything
// else, any doubt (a number of more digits than the interpreter converts, a float too large)
// and any failure hand the text back to the general reading, which then says what it says.

#include "orvane.hpp"
#include "orvane/rules.hpp"

#include <array>
#include <string>

namespace orvane {
namespace {

using orv::Name;

const Name n_literal_eval("literal_eval"), n_parse("parse");

bool is_blank(Py_UCS1 c) { return c == ' ' || c == '\t'; }
bool is_digit(Py_UCS1 c) { return c >= '0' && c <= '9'; }

struct Item {
    bool negative;
    const Py_UCS1* digits;
    Py_ssize_t length;
};

// Calls `on_item(item)` for every item in order; false when the text is not of the shape above
// or `on_item` gave up (returned false).
template <class OnItem>
bool scan(const Py_UCS1* s, Py_ssize_t n, OnItem&& on_item) {
    Py_ssize_t i = 0;
    auto skip_blanks = [&] {
        while (i < n && is_blank(s[i])) ++i;
    };
    skip_blanks();
    if (i == n) return false;
    for (;;) {
        bool negative = false;
        if (s[i] == '+' || s[i] == '-') {
            negative = s[i] == '-';
            ++i;
            skip_blanks();
        }
        const Py_ssize_t start = i;
        while (i < n && is_digit(s[i])) ++i;
        if (i == start) return false;
        if (s[start] == '0')
            for (Py_ssize_t j = start; j < i; ++j)
                if (s[j] != '0') return false;  // "08": leading zeros are a syntax error
        if (!on_item(Item{negative, s + start, i - start})) return false;
        skip_blanks();
        if (i == n) return true;
        if (s[i] != ',') return false;
        ++i;
        skip_blanks();
        if (i == n) return true;  // a trailing comma
    }
}

// Items of up to this many digits fit a long long and convert below any digit limit the
// interpreter may set (640 at the least).
constexpr Py_ssize_t short_digits = 18;

long long short_value(const Item& item) {
    long long v = 0;
    for (Py_ssize_t j = 0; j < item.length; ++j) v = v * 10 + (item.digits[j] - '0');
    return item.negative ? -v : v;  // "-0" is the int 0
}

// The int of a longer item, as the interpreter converts it (its digit limit included); empty
// with the error cleared when it does not.
Ref long_value(const Item& item) {
    std::string text(item.negative ? "-" : "");
    text.append(reinterpret_cast<const char*>(item.digits), static_cast<std::size_t>(item.length));
    PyObject* value = PyLong_FromString(text.c_str(), nullptr, 10);
    if (!value) PyErr_Clear();
    return Ref::steal_or_null(value);
}

// The text's characters when it is an exact str of one byte per character.
bool plain_text(PyObject* raw, const Py_UCS1*& s, Py_ssize_t& n) {
    if (!PyUnicode_CheckExact(raw) || PyUnicode_KIND(raw) != PyUnicode_1BYTE_KIND) return false;
    s = PyUnicode_1BYTE_DATA(raw);
    n = PyUnicode_GET_LENGTH(raw);
    return true;
}

bool own_function_of(PyObject* module, PyObject* fn, const char* name) {
    if (!PyFunction_Check(fn) || PyFunction_GET_GLOBALS(fn) != PyModule_GetDict(module)) return false;
    PyObject* code = PyFunction_GET_CODE(fn);
    return PyUnicode_CompareWithASCIIString(reinterpret_cast<PyCodeObject*>(code)->co_name, name) == 0;
}

// An exception of the Exception family is cleared (the general reading follows); any other
// propagates.
Ref give_back() {
    if (PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) orv::throw_error();
        PyErr_Clear();
    }
    return Ref();
}

}  // namespace

bool literal_reading_is_stock(PyObject* ast) {
    // A host or a test may have replaced either: then the general reading calls theirs.
    Ref literal_eval = Ref::steal_or_null(PyObject_GetAttr(ast, n_literal_eval.get()));
    Ref parse = Ref::steal_or_null(PyObject_GetAttr(ast, n_parse.get()));
    if (!literal_eval || !parse) {
        give_back();
        return false;
    }
    return own_function_of(ast, literal_eval.get(), "literal_eval") &&
           own_function_of(ast, parse.get(), "parse");
}

Ref plain_numbers(PyObject* raw) {
    const Py_UCS1* s;
    Py_ssize_t n;
    if (!plain_text(raw, s, n)) return Ref();
    Ref kept = Ref::steal_or_null(PyList_New(0));
    if (!kept) return give_back();
    std::array<bool, orv::rules::pockets> seen{};
    bool failed = false;
    const bool plain = scan(s, n, [&](const Item& item) {
        long long v;
        if (item.length <= short_digits) {
            v = short_value(item);
        } else {
            // Nothing but zeros can be 0 to 36 here; the conversion must still succeed.
            Ref value = long_value(item);
            if (!value) return false;
            v = item.digits[0] == '0' ? 0 : -1;
        }
        if (v < 0 || v > orv::rules::highest_pocket || seen[static_cast<std::size_t>(v)]) return true;
        seen[static_cast<std::size_t>(v)] = true;
        PyObject* number = PyLong_FromLongLong(v);
        if (!number || PyList_Append(kept.get(), number) < 0) failed = true;
        Py_XDECREF(number);
        return !failed;
    });
    if (!plain || failed) return give_back();
    return kept;
}

Ref plain_progression(PyObject* raw) {
    const Py_UCS1* s;
    Py_ssize_t n;
    if (!plain_text(raw, s, n)) return Ref();
    Ref entries = Ref::steal_or_null(PyList_New(0));
    if (!entries) return give_back();
    bool failed = false;
    const bool plain = scan(s, n, [&](const Item& item) {
        // float() of the int: exact below 2**53, which 15 digits stay under; a longer one is
        // rounded by the interpreter itself, and one too large for a float is handed back.
        double v;
        if (item.length <= 15) {
            v = static_cast<double>(short_value(item));
        } else {
            Ref value = long_value(item);
            if (!value) return false;
            v = PyLong_AsDouble(value.get());
            if (v == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                return false;
            }
        }
        PyObject* entry = PyFloat_FromDouble(v);
        if (!entry || PyList_Append(entries.get(), entry) < 0) failed = true;
        Py_XDECREF(entry);
        return !failed;
    });
    if (!plain || failed) return give_back();
    return entries;
}

}  // namespace orvane
