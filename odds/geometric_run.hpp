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

#include <optional>
#include <utility>
#include <vector>

namespace odds {

class GeometricRun {
public:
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
    void subtract(const double* x, double* out, Eigen::VectorXd& h) const;

private:
    bool transposed_ = false;
    std::int32_t first_ = 0, last_ = 0;
    std::int64_t d_ = 0, s_ = 1;  // the first step's jump, and how much less each next one jumps
    double q_ = 0;
    std::vector<double> w_;                // the steps' chances, and the one a step past the last would have
    std::vector<std::int32_t> from_, to_;  // per balance, the steps [from, to) of the run it takes
};

}  // namespace odds
