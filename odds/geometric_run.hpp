// The steps of a flat progression past its first few, as one recurrence (geometric_run.cpp).
//
// Each of those steps stakes the same, so from one to the next the chance of a hit falls by
// the ratio q of a miss and the jump by the stake, s grid steps. Their moves are hundreds of
// strides of chances a double barely tells from 0, which the iterative solver's
// preconditioner leaves out and then multiplies once a solve; as a run of geometric terms
// their product is one pass: with H(m) = x[m] + q H(m - s) (H = 0 below the grid), steps
// a..b-1 from balance i give w_a H(i + d_a) - w_b H(i + d_b), w_b the chance a step b would
// have (A^T: T(m) = x[m] + q T(m + s), T = 0 above the grid, over the sources of balance k).
#pragma once

#include "chain.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace odds {

// The steps whose hit moves the balance, in order.
std::vector<std::int32_t> moving_steps(const Chain& c);

// Whether each balance of A^T takes one interval of a run's steps ending at `last`, its jumps
// falling by `spacing` a step: its sources climb by `spacing` a step, and from the first that
// plays its step on, each does if M(i + spacing) >= min(M(i) + 1, last) for every i.
bool sources_in_order(const Chain& c, std::int32_t last, std::int64_t spacing);

class GeometricRun {
public:
    // The passes over the balances that a product over a run costs, about (the plan's price).
    static constexpr double passes = 12;
    // The longest run among `steps` (increasing, each with a jump): consecutive steps whose
    // jumps fall by the same s > 0 and whose chances are in the ratio q, if it is at least
    // `least` steps long. None where A^T's range of steps per balance would not be one
    // interval (see geometric_run.cpp).
    static std::optional<GeometricRun> of(const Chain& c, bool transposed, const std::vector<std::int32_t>& steps,
                                          std::size_t least = 8);
    // The steps [first, last) such a run would take, found from the steps alone (the plan's).
    static std::optional<std::pair<std::int32_t, std::int32_t>> span(const Chain& c,
                                                                     const std::vector<std::int32_t>& steps,
                                                                     std::size_t least = 8);
    std::int32_t first() const { return first_; }
    std::int32_t last() const { return last_; }  // one past the run's last step
    // out[k] -= the moves of the run's steps into balance k times x (of A, or A^T as made
    // for); `h` is scratch.
    void subtract(const double* x, double* out, Eigen::VectorXd& h) const { accumulate(x, out, h, -1.0); }
    // out[k] += sign * (the same).
    void accumulate(const double* x, double* out, Eigen::VectorXd& h, double sign) const;
    // For a sweep that takes the run's moves as it goes: balance k's sum of them from h, the
    // recurrence over the x already final (extend() adds balance m to it once x[m] is).
    double at_balance(Eigen::Index k, const double* h) const {
        const std::int32_t a = from_[static_cast<std::size_t>(k)], b = to_[static_cast<std::size_t>(k)];
        if (a >= b) return 0.0;
        const auto term = [&](std::int32_t j) {
            const std::int64_t m = transposed_ ? k - jump(j) : k + jump(j);
            return m >= 0 && m < static_cast<std::int64_t>(from_.size()) ? w_[static_cast<std::size_t>(j - first_)] * h[m]
                                                                         : 0.0;
        };
        return term(a) - term(b);
    }
    void extend(const double* x, double* h, Eigen::Index m) const {
        const Eigen::Index n = static_cast<Eigen::Index>(from_.size());
        if (!transposed_) h[m] = m >= s_ ? x[m] + q_ * h[m - s_] : x[m];
        else h[m] = m + s_ < n ? x[m] + q_ * h[m + s_] : x[m];
    }
    // Made for A: out[i] = the sum over the run's steps j that balance i takes of
    // w_j (j + 1) x[i + d_j] (the figures' second moment of the spins). The steps balance
    // i takes are [from(i), to(i)) less those whose hit lands below the grid, from
    // below_grid(i) on.
    void spin_weighted(const double* x, Eigen::VectorXd& out) const;
    // Step j's jump, j in the run, and how much less each next step jumps; step j's chance.
    std::int64_t jump(std::int32_t j) const { return d_ - s_ * (j - first_); }
    std::int64_t spacing() const { return s_; }
    double weight(std::int32_t j) const { return w_[static_cast<std::size_t>(j - first_)]; }
    std::int32_t from(Eigen::Index i) const { return from_[static_cast<std::size_t>(i)]; }
    std::int32_t to(Eigen::Index i) const { return to_[static_cast<std::size_t>(i)]; }
    std::int32_t below_grid(Eigen::Index i) const {
        const std::int64_t reach = static_cast<std::int64_t>(i) + d_;  // i + d_j >= 0 while j - first <= reach / s
        return reach < 0 ? first_ : static_cast<std::int32_t>(std::min<std::int64_t>(last_, first_ + reach / s_ + 1));
    }

private:
    bool transposed_ = false;
    std::int32_t first_ = 0, last_ = 0;
    std::int64_t d_ = 0, s_ = 1;  // the first step's jump, and how much less each next one jumps
    double q_ = 0;
    std::vector<double> w_;                // the steps' chances, and the one a step past the last would have
    std::vector<std::int32_t> from_, to_;  // per balance, the steps [from, to) of the run it takes
};

}  // namespace odds
