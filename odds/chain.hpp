// The numerical core of a live session's odds: the chain of restart balances (chain_build.cpp),
// its solvers (chain_solve.cpp) and the figures of the session (session_summary.cpp). Plain
// C++: no interpreter call, so it runs with the interpreter's lock released and can be tested
// on its own. Errors are OddsError, which session.cpp turns into the Python error.
#pragma once

#include "orvane/rules.hpp"

#include <Eigen/Core>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace odds {

// What went wrong in the core: too large for the method (ProblemTooLarge), a solve that lost
// its accuracy (ArithmeticError), or inconsistent input (ValueError).
struct OddsError : std::runtime_error {
    enum class Kind { too_large, arithmetic, value };
    Kind kind;
    OddsError(Kind k, const std::string& message) : std::runtime_error(message), kind(k) {}
};

// How the chain is solved: one pass where every played jump climbs; where it has cycles, the
// ladder where no jump climbs more than one grid step, else Gaussian elimination while that
// is cheap, else BiCGSTAB with a two-level preconditioner and its iterations capped
// (elimination after it where it does not settle).
enum class Method { one_pass, elimination, iterative, ladder, plan_only };
inline constexpr const char* method_names[] = {"one pass", "elimination", "iterative", "ladder"};
inline constexpr int method_count = 4;

// One live session as live play's loop sees it, amounts in cents. A balance of k cents is the
// float k / 100 in the live loop (every balance there is a value rounded to 2 decimals), and
// its stop tests compare floats: `floor_value` and `target_value` are the loop's own
// `initial_balance - max_loss` and `initial_balance + goal`.
struct SessionInput {
    std::vector<std::int64_t> totals, payouts;  // per step: the spin's stake, a hit's payout
    std::int64_t limit_step = -1;               // the first step the table limit stops, -1: none
    bool repeats_last = false;                  // steps past the list repeat its last one
    std::int64_t start = 0, goal = 0, loss = 0;
    double floor_value = 0.0, target_value = 0.0;
    int numbers = 13;
    std::optional<Method> method;               // a solver of the caller's choice
    std::int64_t iteration_cap = 0;             // above 0: the iterative solver's cap instead of the plan's
};

struct Chain {
    // The grid of restart balances: state i is balance low + grid * i, i in [0, n).
    std::int64_t low = 0, grid = 1, start = 0;
    // The loop's tests in cents: a balance below `floor_below` fails the test after a spin
    // (`balance < floor`), one at `target` or above reaches the goal.
    std::int64_t floor_below = 0, target = 0;
    Eigen::Index n = 0, start_index = 0;
    double p = 0, q = 0;  // a hit's chance, a miss's
    // Per step j a cycle can play: weight (the chance of a hit at j), jump in grid steps, gain
    // in cents, and the least balance after its stake at which the test before the spin lets
    // it be played (`balance - total_bet < floor` read in floats).
    std::vector<double> weight;
    std::vector<std::int64_t> jump, gain, least_after;
    std::vector<std::int64_t> cumulative;  // C(j): the stakes of steps before j, j <= steps + 1
    std::vector<double> reach;             // the chance that a cycle reaches step j
    std::int64_t limit_step = -1;          // first step over the table limit, -1: none
    std::vector<std::int32_t> played;      // M(i): steps a cycle from state i plays
    std::vector<double> diagonal;          // 1 - the chance of a cycle that restarts in place
    // More moves than a pass over them one by one may take, made to fit by a flat
    // progression's run of steps (GeometricRun), which the iterative solver and the figures
    // take as recurrences: no other method may solve it, and where that one cannot, it is
    // refused with `refusal`.
    bool past_moves = false;
    std::string refusal;

    Eigen::Index top() const { return n - 1; }
    std::int64_t balance(Eigen::Index i) const { return low + grid * static_cast<std::int64_t>(i); }
};

// How a chain would be solved, worked out before any of the work: the method, the longest
// climb and fall in grid steps, and the time it should take on one core here, in seconds.
// `iterations`: the iterative solver's cap over both systems (its work is known before it
// starts, so a session it cannot settle is given up after a bounded, repeatable amount);
// `fallback`: where the plan tries it first, the seconds elimination would take after it.
struct SolvePlan {
    Method method = Method::one_pass;
    std::int64_t up = 0, down = 0, moves = 0;
    std::int64_t iterations = 0;
    double seconds = 0.0;
    double fallback = 0.0;  // 0: none
    // Whether elimination's upper factor (the band of the climbs for every balance) fits the
    // memory it may take, and its size in bytes.
    bool elimination_fits = true;
    double elimination_bytes = 0.0;
};
SolvePlan plan_solve(const Chain& chain, std::optional<Method> forced = std::nullopt);

// Solves A x = b and A^T x = b for A = I - P, P the chain's moves between restart balances
// (moves past the goal or below the floor leave it). Throws OddsError if it cannot.
class ChainSolver {
public:
    // `forced`: a method of the caller's choice (the checks compare them), else the cheapest.
    explicit ChainSolver(const Chain& chain, std::optional<Method> forced = std::nullopt);
    // As the plan says (its method, its iteration cap).
    ChainSolver(const Chain& chain, const SolvePlan& plan);
    ~ChainSolver();
    // Safe to call for both systems at once on two threads.
    Eigen::VectorXd solve(bool transposed, const Eigen::VectorXd& b) const;
    Method method() const { return method_; }
    std::int64_t iterations() const { return iterations_.load(); }

private:
    struct CoarseCopy;  // the iterative solver's coarse copy of the chain
    const Chain& chain_;
    Method method_ = Method::one_pass;
    std::int64_t up_ = 0, down_ = 0;  // the longest climb and fall, in grid steps
    std::int64_t cap_ = 0;            // iterations allowed per system, 0: the solver's own
    mutable std::atomic<std::int64_t> iterations_{0};
    std::unique_ptr<CoarseCopy> coarse_;
};

// "1,500,000": a count as the messages show it.
inline std::string with_thousands(std::int64_t v) {
    std::string digits = std::to_string(v < 0 ? -v : v), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return (v < 0 ? "-" : "") + out;
}

// A session whose chain cannot be solved within its limits, refused saying why (`why` ends in
// a full stop) and what to change.
[[noreturn]] inline void too_large_to_solve(const std::string& why) {
    throw OddsError(OddsError::Kind::too_large, "session_odds(): this session is too large to work out exactly: " +
                                                    why + " Try a larger base unit, or a smaller goal and loss limit.");
}

// The quantile levels of the final balance: the shared rules'.
inline constexpr auto quantile_levels = orv::rules::quantile_levels;

struct SessionFigures {
    double goal = 0, loss_stop = 0, limit_stop = 0;
    double won = 0, lost = 0, tied = 0, table_limit = 0;
    double result = 0, spins = 0, spins_sd = 0, staked = 0;  // result and staked in cents
    std::array<std::int64_t, 3> quantiles{};
    std::vector<std::int64_t> balances;  // the final balances shown, increasing
    std::vector<double> chances;
    std::int64_t states = 0;
    Method method = Method::one_pass;
    double estimate = 0.0;  // the seconds the plan expected
    // The plan's measures of the chain: its moves per pass, longest climb and fall.
    std::int64_t moves = 0, up = 0, down = 0;
    std::int64_t iterations = 0;  // the iterative solver's, both systems
};

// The stop that ends the very first pass, if one does (no chain to solve then).
enum class Stop { none, loss, goal, limit };

// chain_build.cpp: the first pass's stop, or the chain (its size checked before it is made).
Stop first_stop(const SessionInput& in);
Chain build_chain(const SessionInput& in);
// session_summary.cpp: the whole computation, input to figures; and the plan of it alone
// (states, method, seconds), made in about the time it takes to read the steps.
SessionFigures session_figures(const SessionInput& in);
SessionFigures session_plan(const SessionInput& in);

}  // namespace odds
