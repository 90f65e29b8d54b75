// The greatest chance of reaching a goal over every system of equal straight-up stakes, in
// plain C++ (no interpreter calls, so it runs with the interpreter's lock released).
//
// The game, in whole chips: the balance's distance from the floor is x, from 0 to the goal's
// distance n. A spin puts s chips on each of k numbers (1 <= k <= 35, s at most the limit,
// k * s at most x); with chance k/37 one of them wins and x rises by (36 - k) s, otherwise it
// falls by k s. The goal is reached at x >= n; at x = 0 nothing more can be staked.
// (Thirty-six numbers stand still on a hit and fall on a miss: never better than not
// staking, so they are left out.)
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace odds::ceiling {

class Error : public std::runtime_error {
public:
    enum class Kind {
        too_large,      // the problem is past the method's limits
        not_converged,  // a solve did not settle (a fault: every policy ends)
    };
    Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// Floor-to-goal distances up to this many chips are accepted at all (the bold play is always
// solved on the real chip: 13 bytes a chip).
constexpr std::int64_t max_chips = 4'000'000;
// Above this many chips the optimum is solved on a coarser chip (about a second at the limit).
constexpr std::int64_t default_exact_chips = 20'000;
// The Bellman residual the optimum must meet.
constexpr double certified_residual = 1e-12;

struct Problem {
    std::int64_t goal = 0;   // chips from the start to the goal, >= 0
    std::int64_t loss = 0;   // chips from the start to the floor, >= 0
    std::int64_t limit = -1; // chips per number at most; -1: no limit
    // The goal and the loss limit as the bound of any system reads them, in any one unit
    // (-1: the chips above): a system in chips meets a goal between two whole chips only at
    // the next, where systems of finer stakes can meet it as it is.
    std::int64_t bound_goal = -1, bound_loss = -1;
    std::int64_t exact_chips = default_exact_chips;
    int threads = 0;         // 0: as many as help
    bool keep_vectors = false;
};

// What a stationary system does at each distance from the floor: k numbers, s chips each
// (k = 0: nothing can be staked).
struct Policy {
    std::vector<std::uint8_t> numbers;
    std::vector<std::int32_t> stake;
};

struct Result {
    std::int64_t chips = 0;   // the real floor-to-goal distance
    std::int64_t factor = 1;  // the optimum was solved on a chip this many times larger
    std::int64_t solved_goal = 0, solved_loss = 0, solved_limit = -1;  // in those chips
    bool exact = true;        // factor 1
    bool lower_is_bold_play = false;  // not exact, and bold play beat the coarse optimum
    double optimum = 0;       // the greatest chance of the solved problem
    double bold_play = 0;     // the chance of bold play, on the real chip
    double bound = 0;         // 1 - (goal / (goal + loss)) ** (36/37): any system
    // 1 - (goal / (goal + loss)) ** (ln(37/36) / ln(36/35)): any system of equal straight-up
    // stakes, at any chip and limit (odds/README.md proves both)
    double straight_up_bound = 0;
    double residual = 0;      // max |T v - v| over the solved problem's states
    int iterations = 0;       // policy improvements after bold play
    // Of the optimal system, in chips of the solved problem (of bold play, in real chips,
    // where that is the lower bound):
    double expected_final_gain = 0;  // E[final distance] - start, solved on its own
    double expected_staked = 0;
    double expected_spins = 0;
    int first_numbers = 0;
    std::int64_t first_stake = 0;
    // keep_vectors: the solved problem's values and optimal system, by distance 0 .. n - 1.
    std::vector<double> values;
    Policy policy;
};

Result solve(const Problem& problem);

}  // namespace odds::ceiling
