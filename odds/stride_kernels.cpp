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
namespace {

// Shares the index k with out, so a caller who wants a shifted source passes f0 already moved by
// the stride. An empty or reversed range (q <= p) writes nothing.
template <class T>
inline void add_one_of(T* out, const T* f0, T w0, std::ptrdiff_t p, std::ptrdiff_t q) {
    for (std::ptrdiff_t k = p; k < q; ++k) out[k] = out[k] + w0 * f0[k];
}
template <class T>
inline void add_two_of(T* out, const T* f0, const T* f1, T w0, T w1, std::ptrdiff_t p, std::ptrdiff_t q) {
    // The brackets fix the order of rounding. In double, 1e16 with two products of 1 stays 1e16,
    // since each 1 is rounded away in turn; adding the products first would give 1e16 + 2.
    for (std::ptrdiff_t k = p; k < q; ++k) out[k] = (out[k] + w0 * f0[k]) + w1 * f1[k];
}
template <class T>
inline void add_four_of(T* out, const T* f0, const T* f1, const T* f2, const T* f3, T w0, T w1, T w2, T w3,
                        std::ptrdiff_t p, std::ptrdiff_t q) {
    // One load and one store of out[k] serve four sources. The result equals four add_one_of
    // passes in the same order as long as no source overlaps out.
    for (std::ptrdiff_t k = p; k < q; ++k)
        out[k] = (((out[k] + w0 * f0[k]) + w1 * f1[k]) + w2 * f2[k]) + w3 * f3[k];
}
// Each sum starts from what out[k] already holds, so the caller sets the starting values, and m ==
// 0 leaves them unchanged. Offsets may be negative, but k + offset[t] must stay inside x for each
// k in the range.
template <class T>
inline void gather_of(const std::ptrdiff_t* offset, const T* w, std::size_t m, const T* x, T* out, std::ptrdiff_t lo,
                      std::ptrdiff_t hi) {
    std::ptrdiff_t k = lo;
    // With lo = 0 and hi = 10, blocks start at 0 and 4; at k = 8 the test 12 <= 10 fails, and 8
    // and 9 go to the loop below.
    for (; k + 4 <= hi; k += 4) {
        // The sums stay in locals until all m terms are in. If x shared storage with out, a block
        // would read values from before its own stores, unlike the single-entry loop, so the two
        // must not overlap.
        T a0 = out[k], a1 = out[k + 1], a2 = out[k + 2], a3 = out[k + 3];
        for (std::size_t t = 0; t < m; ++t) {
            // For k = 4 and offset[t] = 3 this points at x[7], and x[7] to x[10] feed out[4] to
            // out[7].
            const T* f = x + k + offset[t];
            a0 += w[t] * f[0];
            a1 += w[t] * f[1];
            a2 += w[t] * f[2];
            a3 += w[t] * f[3];
        }
        out[k] = a0, out[k + 1] = a1, out[k + 2] = a2, out[k + 3] = a3;
    }
    // Adds the terms in the same order as the blocks, so an entry's result does not depend on
    // which loop handles it.
    for (; k < hi; ++k) {
        T a = out[k];
        for (std::size_t t = 0; t < m; ++t) a += w[t] * x[k + offset[t]];
        out[k] = a;
    }
}

}  // namespace

// Each entry point is its own function (the copies for AVX2 are made per function), the loops
// inlined into it from the one template.
#define ORVANE_KERNELS(T)                                                                                         \
    ORVANE_WIDE void add_one(T* out, const T* f0, T w0, std::ptrdiff_t p, std::ptrdiff_t q) {                      \
        add_one_of(out, f0, w0, p, q);                                                                            \
    }                                                                                                             \
    ORVANE_WIDE void add_two(T* out, const T* f0, const T* f1, T w0, T w1, std::ptrdiff_t p, std::ptrdiff_t q) {   \
        add_two_of(out, f0, f1, w0, w1, p, q);                                                                    \
    }                                                                                                             \
    ORVANE_WIDE void add_four(T* out, const T* f0, const T* f1, const T* f2, const T* f3, T w0, T w1, T w2, T w3,  \
                              std::ptrdiff_t p, std::ptrdiff_t q) {                                               \
        add_four_of(out, f0, f1, f2, f3, w0, w1, w2, w3, p, q);                                                   \
    }                                                                                                             \
    ORVANE_WIDE void gather(const std::ptrdiff_t* offset, const T* w, std::size_t m, const T* x, T* out,           \
                            std::ptrdiff_t lo, std::ptrdiff_t hi) {                                               \
        gather_of(offset, w, m, x, out, lo, hi);                                                                  \
    }

// The two expansions overload the same four names. Weights share the arrays' type, so no double
// operand widens the float arithmetic.
ORVANE_KERNELS(double)
ORVANE_KERNELS(float)

}  // namespace odds::kernels
