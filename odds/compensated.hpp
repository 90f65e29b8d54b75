// Sums that keep the digits a plain double sum drops, on every compiler: a long double is a
// double on MSVC and Apple's compilers and a slow software quad on aarch64 Linux, so the
// long sums of the chain are carried as a pair of doubles instead (the error-free
// transformations of Knuth and Dekker; the products' error comes from std::fma, which is
// exact wherever it runs).
#pragma once

#include <cmath>

namespace odds {

// A value held as hi + lo, |lo| at most half an ulp of hi: about 32 significant digits.
struct Wide {
    double hi = 0.0, lo = 0.0;

    Wide() = default;
    Wide(double value) : hi(value) {}  // NOLINT: a double is a Wide without its tail

    double value() const { return hi + lo; }

    // a + b exactly, as the rounded sum and its error.
    static Wide two_sum(double a, double b) {
        const double s = a + b;
        const double bb = s - a;
        return {s, (a - (s - bb)) + (b - bb)};
    }
    static Wide two_product(double a, double b) {
        const double p = a * b;
        return {p, std::fma(a, b, -p)};
    }

    Wide& operator+=(double x) {
        const Wide s = two_sum(hi, x);
        return renormalize(s.hi, s.lo + lo);
    }
    Wide& operator+=(const Wide& x) {
        const Wide s = two_sum(hi, x.hi);
        return renormalize(s.hi, s.lo + lo + x.lo);
    }
    Wide& operator-=(const Wide& x) { return *this += Wide{-x.hi, -x.lo}; }
    // this += a * b, the product taken exactly.
    Wide& add_product(double a, double b) { return *this += two_product(a, b); }
    // this += a * x for a wide x.
    Wide& add_product(double a, const Wide& x) {
        Wide p = two_product(a, x.hi);
        p.lo += a * x.lo;
        return *this += p;
    }
    Wide times(double a) const {
        Wide p = two_product(hi, a);
        p.lo += lo * a;
        return Wide{}.renormalize(p.hi, p.lo);
    }
    Wide divided_by(double d) const {
        const double q = hi / d;
        // The remainder of hi - q d is exact by fma; lo joins it.
        const double r = std::fma(-q, d, hi) + lo;
        return Wide{}.renormalize(q, r / d);
    }

private:
    Wide(double h, double l) : hi(h), lo(l) {}
    Wide& renormalize(double h, double l) {
        const double s = h + l;
        lo = l - (s - h);
        hi = s;
        return *this;
    }
    friend Wide operator-(const Wide& a) { return Wide{-a.hi, -a.lo}; }
};

inline Wide operator+(Wide a, const Wide& b) { return a += b; }
inline Wide operator-(Wide a, const Wide& b) { return a -= b; }

}  // namespace odds
