// The innermost loops of the iterative solver's passes over the moves (chain_solve.cpp), over
// plain arrays: out[k] += w * from[k] for up to four strides at once, and a block's balances
// gathering their moves four at a time. Where the compiler can make copies for wider vector
// units (GCC and Clang on x86-64 Linux), each loop is built for AVX2 as well and the copy for
// the machine's processor is taken when the module loads: the same additions and products in
// the same order, so the same results, bit for bit, on every processor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace odds::kernels {

// out[k] += w0 * f0[k] (+ w1 * f1[k] ...), each added in turn, for k in [p, q).
void add_one(double* out, const double* f0, double w0, std::ptrdiff_t p, std::ptrdiff_t q);
void add_two(double* out, const double* f0, const double* f1, double w0, double w1, std::ptrdiff_t p,
             std::ptrdiff_t q);
void add_four(double* out, const double* f0, const double* f1, const double* f2, const double* f3, double w0,
              double w1, double w2, double w3, std::ptrdiff_t p, std::ptrdiff_t q);
// out[k] += the sum over t < m of w[t] * x[k + offset[t]], added in t's order, for k in [lo, hi).
void gather(const std::ptrdiff_t* offset, const double* w, std::size_t m, const double* x, double* out,
            std::ptrdiff_t lo, std::ptrdiff_t hi);
// The same in single precision, for the preconditioner's own vectors (chain_solve.cpp).
void add_one(float* out, const float* f0, float w0, std::ptrdiff_t p, std::ptrdiff_t q);
void add_two(float* out, const float* f0, const float* f1, float w0, float w1, std::ptrdiff_t p, std::ptrdiff_t q);
void add_four(float* out, const float* f0, const float* f1, const float* f2, const float* f3, float w0, float w1,
              float w2, float w3, std::ptrdiff_t p, std::ptrdiff_t q);
void gather(const std::ptrdiff_t* offset, const float* w, std::size_t m, const float* x, float* out,
            std::ptrdiff_t lo, std::ptrdiff_t hi);

}  // namespace odds::kernels
