// The 95% Wilson score interval of a percentage estimated from a number of simulated runs.
// Unlike the plain normal interval it stays inside 0..100 and is not empty at 0% or 100%.

#include "odds.hpp"

#include <algorithm>
#include <cmath>

namespace odds {

Ref estimate_interval(PyObject* percentage, PyObject* runs) {
    if (!PyLong_Check(runs) && !PyIndex_Check(runs)) {
        PyErr_Format(PyExc_TypeError, "estimate_interval() argument 'runs' must be an int, not %.200s",
                     Py_TYPE(runs)->tp_name);
        orv::throw_error();
    }
    Ref count = Ref::steal(PyNumber_Index(runs));
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(count.get(), &overflow);
    if (n == -1 && PyErr_Occurred()) orv::throw_error();
    if (overflow < 0 || (overflow == 0 && n < 1)) {
        Ref shown = Ref::steal(PyObject_Repr(runs));
        PyErr_Format(PyExc_ValueError, "runs must be at least 1, got %U", shown.get());
        orv::throw_error();
    }
    const double runs_d = overflow ? PyLong_AsDouble(count.get()) : static_cast<double>(n);
    if (runs_d == -1.0 && PyErr_Occurred()) orv::throw_error();
    const double pct = PyFloat_AsDouble(percentage);
    if (pct == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) orv::throw_error();
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError,
                     "estimate_interval() argument 'percentage' must be a real number, not %.200s",
                     Py_TYPE(percentage)->tp_name);
        orv::throw_error();
    }
    if (!(pct >= 0.0 && pct <= 100.0)) {  // NaN fails too
        Ref shown = Ref::steal(PyObject_Repr(percentage));
        PyErr_Format(PyExc_ValueError, "percentage must be from 0 to 100, got %U", shown.get());
        orv::throw_error();
    }

    constexpr double z = 1.959963984540054;  // the normal quantile of 97.5%
    const double p = pct / 100.0, z2 = z * z;
    const double denominator = 1.0 + z2 / runs_d;
    const double centre = (p + z2 / (2.0 * runs_d)) / denominator;
    const double half =
        z * std::sqrt(p * (1.0 - p) / runs_d + z2 / (4.0 * runs_d * runs_d)) / denominator;
    // At 0% and 100% the outer bound is the end itself; the formula leaves rounding dust.
    Ref low = orv::new_float(p == 0.0 ? 0.0 : 100.0 * std::max(0.0, centre - half));
    Ref high = orv::new_float(p == 1.0 ? 100.0 : 100.0 * std::min(1.0, centre + half));
    return Ref::steal(PyTuple_Pack(2, low.get(), high.get()));
}

}  // namespace odds
