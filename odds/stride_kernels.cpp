// The solver's innermost loops (stride_kernels.hpp).
#include "stride_kernels.hpp"

#if defined(__x86_64__) && defined(__linux__) && (defined(__GNUC__) || defined(__clang__))
// A copy for AVX2 beside the plain one, picked at load time (no fused multiply-add: the build
// forbids contraction, so each copy rounds every product and sum on its own).
#define ORVANE_WIDE __attribute__((target_clones("avx2", "default")))
#else
#define ORVANE_WIDE
#endif

namespace odds::kernels {

ORVANE_WIDE void add_one(double* out, const double* f0, double w0, std::ptrdiff_t p, std::ptrdiff_t q) {
    for (std::ptrdiff_t k = p; k < q; ++k) out[k] = out[k] + w0 * f0[k];
}

ORVANE_WIDE void add_two(double* out, const double* f0, const double* f1, double w0, double w1, std::ptrdiff_t p,
                         std::ptrdiff_t q) {
    for (std::ptrdiff_t k = p; k < q; ++k) out[k] = (out[k] + w0 * f0[k]) + w1 * f1[k];
}

ORVANE_WIDE void add_four(double* out, const double* f0, const double* f1, const double* f2, const double* f3,
                          double w0, double w1, double w2, double w3, std::ptrdiff_t p, std::ptrdiff_t q) {
    for (std::ptrdiff_t k = p; k < q; ++k)
        out[k] = (((out[k] + w0 * f0[k]) + w1 * f1[k]) + w2 * f2[k]) + w3 * f3[k];
}

ORVANE_WIDE void gather(const std::ptrdiff_t* offset, const double* w, std::size_t m, const double* x, double* out,
                        std::ptrdiff_t lo, std::ptrdiff_t hi) {
    std::ptrdiff_t k = lo;
    for (; k + 4 <= hi; k += 4) {
        double a0 = out[k], a1 = out[k + 1], a2 = out[k + 2], a3 = out[k + 3];
        for (std::size_t t = 0; t < m; ++t) {
            const double* f = x + k + offset[t];
            a0 += w[t] * f[0];
            a1 += w[t] * f[1];
            a2 += w[t] * f[2];
            a3 += w[t] * f[3];
        }
        out[k] = a0, out[k + 1] = a1, out[k + 2] = a2, out[k + 3] = a3;
    }
    for (; k < hi; ++k) {
        double a = out[k];
        for (std::size_t t = 0; t < m; ++t) a += w[t] * x[k + offset[t]];
        out[k] = a;
    }
}

}  // namespace odds::kernels
