// The ladder solver of a chain whose hits climb at most one grid step (chain_ladder.cpp).
#pragma once

#include "chain.hpp"

namespace odds {

// Solves A x = b (or A^T x = b) for the chain's A = I - P, every played jump at most +1.
class Ladder {
public:
    Ladder(const Chain& chain, bool transposed);
    Eigen::VectorXd solve(const Eigen::VectorXd& b) const;

private:
    void factor();
    double diagonal(std::int64_t r) const;
    double up(std::int64_t r) const;
    template <class Each>
    void each_fall(std::int64_t r, Each&& each) const;
    double rho(std::int64_t j, std::int64_t k) const;

    const Chain& c_;
    bool transposed_;
    std::vector<double> climb_;        // per state: the chance of a hit that climbs one step
    std::vector<std::size_t> falls_;   // the steps whose hit falls
    std::vector<double> pivot_;        // p_r
    std::vector<double> within_;       // the climbs' product from r's block start to r
    std::vector<std::int32_t> block_;  // the block of r
    std::vector<std::int64_t> start_;  // each block's first index
    std::vector<double> whole_;        // each block's whole product
};

}  // namespace odds
