// Amounts read exactly: the recursion works in whole units of 10**-k, so every argument must
// become an exact decimal first.

#include "odds.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace odds {
namespace {

// Amounts in units beyond this make no sense at a table and keep every sum the solver forms
// (a few amounts added together) far inside int64.
constexpr std::int64_t max_units = 1'000'000'000'000'000;  // 10**15

[[noreturn]] void too_large_amount(const char* name, PyObject* shown) {
    Ref message = Ref::steal(PyUnicode_FromFormat(
        "%s %R is too large for the exact method: amounts are held as whole units of their "
        "smallest decimal, up to 10**15 units",
        name, shown));
    raise_too_large(message.get());
}

Decimal normalized(std::int64_t digits, int exponent) {
    if (digits == 0) return {0, 0};
    while (digits % 10 == 0) {
        digits /= 10;
        ++exponent;
    }
    return {digits, exponent};
}

// The shortest decimal that reads back as `d` (finite), as repr() writes it.
Decimal decimal_of_double(double d) {
    char* text = PyOS_double_to_string(d, 'r', 0, 0, nullptr);
    if (!text) orv::throw_error();
    const std::string s(text);
    PyMem_Free(text);

    std::size_t i = 0;
    const bool negative = s[i] == '-';
    if (negative) ++i;
    std::int64_t digits = 0;
    int exponent = 0;
    bool after_point = false;
    for (; i < s.size() && s[i] != 'e'; ++i) {
        if (s[i] == '.') {
            after_point = true;
            continue;
        }
        digits = digits * 10 + (s[i] - '0');  // at most 17 significant digits
        if (after_point) --exponent;
    }
    if (i < s.size()) exponent += std::atoi(s.c_str() + i + 1);
    return normalized(negative ? -digits : digits, exponent);
}

// A real number as the interpreter holds it: an int (`as_int` set) or a finite double.
struct Real {
    Ref as_int;
    double value = 0.0;
};

// numpy's float32 and float16: their str() is the decimal they show.
bool narrow_numpy_float(PyObject* value) {
    const char* type = Py_TYPE(value)->tp_name;
    return !PyFloat_Check(value) && std::strncmp(type, "numpy.float", 11) == 0;
}

Real read_real(const char* function, const char* name, PyObject* value) {
    Real r;
    if (PyBool_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a real number, not bool",
                     function, name);
        orv::throw_error();
    }
    if (narrow_numpy_float(value)) {
        Ref text = Ref::steal(PyObject_Str(value));
        Ref shown = Ref::steal(PyFloat_FromString(text.get()));
        r.value = PyFloat_AS_DOUBLE(shown.get());
        if (!std::isfinite(r.value)) {
            PyErr_Format(PyExc_ValueError, "%s must be a finite amount, got %U", name, text.get());
            orv::throw_error();
        }
        return r;
    }
    if (PyLong_Check(value)) {
        r.as_int = Ref::borrow(value);
        return r;
    }
    if (!PyFloat_Check(value) && PyIndex_Check(value)) {
        r.as_int = Ref::steal(PyNumber_Index(value));
        return r;
    }
    r.value = PyFloat_AsDouble(value);
    if (r.value == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) orv::throw_error();
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a real number, not %.200s",
                     function, name, Py_TYPE(value)->tp_name);
        orv::throw_error();
    }
    if (!std::isfinite(r.value)) {
        Ref shown = Ref::steal(PyObject_Repr(value));
        PyErr_Format(PyExc_ValueError, "%s must be a finite amount, got %U", name, shown.get());
        orv::throw_error();
    }
    return r;
}

}  // namespace

void check_amount(const char* function, const char* name, PyObject* value) {
    read_real(function, name, value);
}

Decimal read_amount(const char* function, const char* name, PyObject* value) {
    const Real r = read_real(function, name, value);
    if (r.as_int) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(r.as_int.get(), &overflow);
        if (v == -1 && PyErr_Occurred()) orv::throw_error();
        if (overflow || v > max_units || v < -max_units) too_large_amount(name, value);
        return normalized(v, 0);
    }
    if (std::fabs(r.value) > static_cast<double>(max_units)) too_large_amount(name, value);
    return decimal_of_double(r.value);
}

std::int64_t to_units(const Decimal& value, int k, const char* name, PyObject* shown) {
    std::int64_t units = value.digits;
    for (int e = value.exponent + k; e > 0; --e) {
        if (units > max_units / 10 || units < -max_units / 10) too_large_amount(name, shown);
        units *= 10;
    }
    if (units > max_units || units < -max_units) too_large_amount(name, shown);
    return units;
}

Ref format_units(std::int64_t units, int k) {
    std::int64_t whole = units < 0 ? -units : units, scale = 1;
    for (int e = 0; e < k; ++e) scale *= 10;
    std::string text = units < 0 ? "-" : "";
    text += std::to_string(whole / scale);
    std::string fraction = std::to_string(whole % scale + scale).substr(1);  // k digits
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return orv::new_str(text.c_str());
}

}  // namespace odds
