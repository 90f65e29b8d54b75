// The chain of restart balances of a live session (built in session.cpp) and its solvers.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace odds {

struct Chain {
    // The grid of restart balances: state i is balance low + grid * i, i in [0, n).
    std::int64_t low = 0, grid = 1, floor = 0, target = 0, start = 0;
    Eigen::Index n = 0, start_index = 0;
    double p = 0, q = 0;
    // Per step j a cycle can play: weight (p q^j), jump in grid steps, gain in cents.
    std::vector<double> weight;
    std::vector<std::int64_t> jump, gain;
    std::vector<std::int64_t> cumulative;  // C(j), j <= steps + 1
    std::int64_t limit_step = -1;          // first step over the table limit, -1: none
    std::vector<std::int32_t> played;      // M(i): steps a cycle from state i can play
    std::vector<double> diagonal;          // 1 - the chance of a cycle that restarts in place

    Eigen::Index top() const { return n - 1; }
    std::int64_t balance(Eigen::Index i) const { return low + grid * static_cast<std::int64_t>(i); }
};

// How the chain is solved: one pass where every played jump climbs; where it has cycles,
// Gaussian elimination while that is cheap, else Eigen's BiCGSTAB.
enum class Method { one_pass, elimination, iterative };

// Solves A x = b and A^T x = b for A = I - P, P the chain's moves between restart balances
// (moves past the goal leave it). Raises a Python error (ArithmeticError) if it cannot.
class ChainSolver {
public:
    // `forced`: a method of the caller's choice (the checks compare them), else the cheapest.
    explicit ChainSolver(const Chain& chain, std::optional<Method> forced = std::nullopt);
    ~ChainSolver();
    Eigen::VectorXd solve(bool transposed, const Eigen::VectorXd& b);
    Method method() const { return method_; }
    long iterations() const { return iterations_; }

private:
    struct Band;
    const Chain& chain_;
    Method method_ = Method::one_pass;
    std::int64_t up_ = 0, down_ = 0;  // the longest climb and fall, in grid steps
    long iterations_ = 0;
    std::unique_ptr<Band> band_;
};

}  // namespace odds
