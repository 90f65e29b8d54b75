// The greatest chance of reaching the goal: policy iteration over the distance from the floor,
// started from bold play.
//
// The value V(x) never falls as x rises (a system from x can be played from x + 1, keeping a
// chip aside), so for k numbers no stake above the least one whose hit reaches the goal,
// ceil((n - x) / (payout - k)), can do better than that one: its hit already wins, its miss falls
// further. A policy improvement therefore scans, for every x and k, the stakes 1 up to the
// least of that stake, the limit and x / k: about 0.49 n^2 moves in all without a limit, on
// up to eight threads.
// Every system ends with certainty (each spin loses 1/37 of its stake on average, and no
// balance goes below the floor), so each policy's value is the one solution of its linear
// equations, found here by Gauss-Seidel sweeps from below (or, for long plays of small stakes,
// by elimination within the band of its moves); the improvement stops when no
// move beats the current one by more than `switch_margin`, and the largest gap between the
// best move and the value, the Bellman residual, is then the certificate.

#include "ceiling.hpp"

#include "orvane/rules.hpp"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace odds::ceiling {
namespace {

constexpr int pockets = orv::rules::pockets;  // 37
constexpr int payout = orv::rules::payout;    // 36: a hit on one of k numbers gains (36 - k) s
constexpr int most_numbers = payout - 1;      // see ceiling.hpp: 36 numbers never help
constexpr int tail = payout;  // cells past the goal a hit can reach: x + (payout - k) s < n + 35
// A move replaces the current one only when it is better by more than this: rounding noise
// cannot make the iteration cycle, and the residual stays far below the certified 1e-12.
constexpr double switch_margin = 1e-14;
constexpr int max_improvements = 3000;
// Gauss-Seidel sweeps times states, per evaluation, before the problem is called too large
// (about a second).
constexpr std::int64_t max_sweep_work = 1'000'000'000;
// Sweeps before the band of the moves is solved directly, and that solve's limits (about a
// second and 100 MB).
constexpr std::int64_t quick_sweeps = 64;
constexpr std::int64_t max_band_work = 1'000'000'000;
constexpr std::int64_t max_band_cells = 12'000'000;
// A scan of fewer floor-to-goal chips than this runs on the calling thread.
constexpr std::int64_t threaded_from = 1500;

struct Odds {
    double hit[pockets], miss[pockets];
    Odds() {
        for (int k = 0; k < pockets; ++k) {
            hit[k] = static_cast<double>(k) / pockets;
            miss[k] = static_cast<double>(pockets - k) / pockets;
        }
    }
};
const Odds odds;

struct Game {
    std::int64_t n;      // the goal's distance from the floor
    std::int64_t limit;  // chips per number at most (n when unlimited)
};

std::int64_t goal_stake(std::int64_t n, std::int64_t x, int k) {
    const std::int64_t d = payout - k;
    return (n - x + d - 1) / d;
}

// The largest k whose least goal-reaching stake fits the limit and what may be staked;
// otherwise all that may be staked on one number.
Policy bold_policy(const Game& g) {
    Policy p;
    p.numbers.assign(static_cast<std::size_t>(g.n), 0);
    p.stake.assign(static_cast<std::size_t>(g.n), 0);
    if (g.limit < 1) return p;
    for (std::int64_t x = 1; x < g.n; ++x) {
        const std::size_t i = static_cast<std::size_t>(x);
        int k = most_numbers;
        for (; k >= 1; --k) {
            const std::int64_t s = goal_stake(g.n, x, k);
            if (s <= g.limit && k * s <= x) break;
        }
        if (k >= 1) {
            p.numbers[i] = static_cast<std::uint8_t>(k);
            p.stake[i] = static_cast<std::int32_t>(goal_stake(g.n, x, k));
        } else {
            p.numbers[i] = 1;
            p.stake[i] = static_cast<std::int32_t>(std::min(x, g.limit));
        }
    }
    return p;
}

// Solves the same equations as `evaluate` directly, by Gaussian elimination within the band
// of the policy's moves (no pivoting: the matrix I - P is diagonally dominant, its elimination
// subtracts only terms of one sign). Returns false, doing nothing, when the band costs more
// than `max_band_work` operations.
template <class Reward>
bool solve_banded(const Game& g, const Policy& p, std::vector<double>& v, Reward reward) {
    const std::int64_t rows = g.n - 1;  // x = 1 .. n - 1, row x - 1
    std::int64_t below = 0, above = 0;
    for (std::int64_t x = 1; x < g.n; ++x) {
        const std::size_t i = static_cast<std::size_t>(x);
        const int k = p.numbers[i];
        if (k == 0) continue;
        const std::int64_t s = p.stake[i];
        if (x - k * s >= 1) below = std::max(below, k * s);
        if (x + (payout - k) * s < g.n) above = std::max(above, (payout - k) * s);
    }
    const std::int64_t width = below + above + 1;
    if (rows * below * above > max_band_work || rows * width > max_band_cells) return false;
    // Row r holds columns r - below .. r + above.
    std::vector<double> band(static_cast<std::size_t>(rows * width), 0.0);
    std::vector<double> rhs(static_cast<std::size_t>(rows), 0.0);
    auto at = [&](std::int64_t r, std::int64_t c) -> double& {
        return band[static_cast<std::size_t>(r * width + (c - r + below))];
    };
    for (std::int64_t x = 1; x < g.n; ++x) {
        const std::size_t i = static_cast<std::size_t>(x);
        const std::int64_t r = x - 1;
        at(r, r) = 1.0;
        const int k = p.numbers[i];
        if (k == 0) {
            rhs[static_cast<std::size_t>(r)] = v[i];
            continue;
        }
        const std::int64_t s = p.stake[i];
        double b = reward(x, k, s);
        const std::int64_t win = x + (payout - k) * s, lose = x - k * s;
        if (win < g.n) at(r, win - 1) -= odds.hit[k];
        else b += odds.hit[k] * v[static_cast<std::size_t>(win)];
        if (lose >= 1) at(r, lose - 1) -= odds.miss[k];
        else b += odds.miss[k] * v[static_cast<std::size_t>(lose)];
        rhs[static_cast<std::size_t>(r)] = b;
    }
    for (std::int64_t c = 0; c < rows; ++c) {
        const double pivot = at(c, c);
        const std::int64_t last = std::min(rows - 1, c + below), right = std::min(rows - 1, c + above);
        for (std::int64_t r = c + 1; r <= last; ++r) {
            const double f = at(r, c) / pivot;
            if (f == 0.0) continue;
            for (std::int64_t j = c; j <= right; ++j) at(r, j) -= f * at(c, j);
            rhs[static_cast<std::size_t>(r)] -= f * rhs[static_cast<std::size_t>(c)];
        }
    }
    for (std::int64_t r = rows - 1; r >= 0; --r) {
        double sum = rhs[static_cast<std::size_t>(r)];
        const std::int64_t right = std::min(rows - 1, r + above);
        for (std::int64_t j = r + 1; j <= right; ++j) sum -= at(r, j) * v[static_cast<std::size_t>(j + 1)];
        v[static_cast<std::size_t>(r + 1)] = sum / at(r, r);
    }
    return true;
}

// Solves v(x) = reward(x) + hit v(x + (payout - k) s) + miss v(x - k s) at every x whose policy
// stakes; v holds the answer's cells past the goal and at the states that stake nothing, and
// a start below the answer. Sweeps go up (a miss reads a fresh value) and down (a hit does)
// in turn, until no cell moves by more than `tolerance`. Where a few sweeps do not settle it
// (long plays of small stakes, whose moves stay within a narrow band), the band is solved
// directly and the sweeps then only polish it.
template <class Reward>
bool evaluate(const Game& g, const Policy& p, std::vector<double>& v, Reward reward,
              double tolerance, bool quick = false) {
    const std::int64_t sweeps_allowed =
        quick ? quick_sweeps
              : std::max<std::int64_t>(quick_sweeps * 2, max_sweep_work / std::max<std::int64_t>(g.n, 1));
    double* cell = v.data();
    auto update = [&](std::int64_t x, double& change) {
        const std::size_t i = static_cast<std::size_t>(x);
        const int k = p.numbers[i];
        if (k == 0) return;
        const std::int64_t s = p.stake[i];
        const double next = reward(x, k, s) + odds.hit[k] * cell[x + (payout - k) * s] +
                            odds.miss[k] * cell[x - k * s];
        change = std::max(change, std::fabs(next - cell[x]));
        cell[x] = next;
    };
    for (std::int64_t sweep = 0; sweep < sweeps_allowed; ++sweep) {
        if (sweep == quick_sweeps && solve_banded(g, p, v, reward)) cell = v.data();
        double change = 0;
        if (sweep % 2 == 0) {
            for (std::int64_t x = 1; x < g.n; ++x) update(x, change);
        } else {
            for (std::int64_t x = g.n - 1; x >= 1; --x) update(x, change);
        }
        if (change <= tolerance) return true;
    }
    if (quick) return false;
    throw Error(Error::Kind::too_large,
                "ceiling(): with stakes this small against " + std::to_string(g.n) +
                    " chips from the floor to the goal a play runs too long for the exact "
                    "method: use a larger chip");
}

// The chance of the goal under `p`: v sized n + tail, v(0) = 0, past the goal 1. `quick`:
// only a few sweeps from `start` (below the answer, and still below it after them), and
// `settled` says whether they reached it.
std::vector<double> goal_chances(const Game& g, const Policy& p, std::vector<double> start = {},
                                 bool quick = false, bool* settled = nullptr) {
    std::vector<double> v = start.empty() ? std::vector<double>(static_cast<std::size_t>(g.n + tail), 0.0)
                                          : std::move(start);
    std::fill(v.begin() + g.n, v.end(), 1.0);
    v[0] = 0.0;
    const bool done = evaluate(g, p, v, [](std::int64_t, int, std::int64_t) { return 0.0; }, 2e-17, quick);
    if (settled) *settled = done;
    return v;
}

struct Optimum {
    std::vector<double> values;
    Policy policy;
    double residual = 0;
    int iterations = 0;
};

// Policy iteration. Each improvement runs up from the floor in blocks of states: the states of
// a block are scanned together (on the threads) against the values as they stand, then each
// one that has a better move takes it and raises its value to that move's, so the blocks
// above already see the gains below them, as a miss does. Values only rise and each stays at
// most what its move gives, so the improved policy's value is reached from below by its
// evaluation.
//
// The stakes of k numbers from x need not be scanned again while their best value at the
// last scan, plus every rise of a value since (a move's value rises by at most the largest
// rise), stays at most x's value now: then none of them can beat x's current move. So after
// the first rounds only the few k still in contention are scanned. The answer is certified
// by a full scan that changes nothing, the Bellman residual measured over every move.
class Improver {
public:
    Improver(const Game& g, Policy policy, std::vector<double> values, int threads)
        : g_(g), policy_(std::move(policy)), values_(std::move(values)),
          threads_(g.n < threaded_from ? 1 : std::max(threads, 1)) {
        const std::size_t n = static_cast<std::size_t>(g.n);
        found_.assign(n, Found{});
        kbest_.assign(n * most_numbers, 0.0);
        slack_.assign(n * most_numbers, 0.0);
    }

    Optimum run() {
        std::vector<double> before;
        bool full = true;
        bool settled = true;  // the values are the current policy's, not a step towards them
        for (int round = 0;; ++round) {
            before = values_;
            improve(full);
            if (changed_ == 0) {
                if (!settled) {
                    // Long plays: the values so far came from a few sweeps; settle them first.
                    values_ = goal_chances(g_, policy_, std::move(values_));
                    add_slack(before);
                    settled = true;
                    full = false;
                    continue;
                }
                if (full) {
                    if (!(residual_ <= certified_residual))
                        throw Error(Error::Kind::not_converged,
                                    "ceiling(): the Bellman residual " + std::to_string(residual_) +
                                        " is above " + std::to_string(certified_residual));
                    return {std::move(values_), std::move(policy_), residual_, round};
                }
                full = true;  // the certificate
                continue;
            }
            if (round >= max_improvements)
                throw Error(Error::Kind::too_large,
                            "ceiling(): the optimum still improved after " +
                                std::to_string(max_improvements) +
                                " rounds (stakes this small against the distance make long "
                                "plays): use a larger chip");
            // Where a few sweeps do not settle the improved policy's values (long plays), the
            // next improvement starts from those values, which are below the policy's own and
            // are a valid start: the policy then improves on the way (modified policy
            // iteration), and the values are settled once it stops improving.
            values_ = goal_chances(g_, policy_, std::move(values_), true, &settled);
            add_slack(before);
            full = false;
        }
    }

private:
    static constexpr std::int64_t block = 256;
    static constexpr std::int64_t share = 8;
    struct Found {
        double best;
        std::int32_t stake;
        std::uint8_t numbers;
    };

    // The best move from x among the k still in contention (all when `full`).
    Found best_move(std::int64_t x, bool full) {
        const double* v = values_.data();
        const std::size_t at = static_cast<std::size_t>(x) * most_numbers;
        const double now = v[x] + switch_margin;
        Found f{-1.0, 0, 0};
        for (int k = 1; k <= most_numbers; ++k) {
            double& kbest = kbest_[at + static_cast<std::size_t>(k - 1)];
            double& slack = slack_[at + static_cast<std::size_t>(k - 1)];
            if (!full && kbest + slack <= now) continue;
            const std::int64_t up = payout - k;
            const std::int64_t most = std::min({g_.limit, x / k, goal_stake(g_.n, x, k)});
            const double h = odds.hit[k], m = odds.miss[k];
            const double* win = v + x;
            const double* lose = v + x;
            double best = -std::numeric_limits<double>::infinity();
            std::int64_t best_s = 0;
            for (std::int64_t s = 1; s <= most; ++s) {
                win += up;
                lose -= k;
                const double value = h * *win + m * *lose;
                if (value > best) {
                    best = value;
                    best_s = s;
                }
            }
            kbest = best;
            slack = 0.0;
            if (best > f.best) f = {best, static_cast<std::int32_t>(best_s), static_cast<std::uint8_t>(k)};
        }
        return f;
    }

    // A move's value rises by at most hit * (the largest rise above x) + miss * (the largest
    // rise below x), since its hit lands above x and its miss below.
    void add_slack(const std::vector<double>& before) {
        const std::size_t n = static_cast<std::size_t>(g_.n);
        std::vector<double> above(n + 1, 0.0);
        for (std::size_t i = n - 1; i >= 1; --i)
            above[i] = std::max(above[i + 1], std::fabs(values_[i] - before[i]));
        double below = 0.0;
        for (std::size_t x = 1; x < n; ++x) {
            double* slack = slack_.data() + x * most_numbers;
            const double up = above[x + 1];
            // The rounding of a move's value, a few units in the last place.
            for (int k = 1; k <= most_numbers; ++k)
                slack[k - 1] += odds.hit[k] * up + odds.miss[k] * below + 1e-15;
            below = std::max(below, std::fabs(values_[x] - before[x]));
        }
    }

    void improve(bool full) {
        changed_ = 0;
        residual_ = 0;
        const std::int64_t blocks = (g_.n - 1 + block - 1) / block;
        // The states of a block are handed out a few at a time to whichever thread asks.
        std::atomic<std::int64_t> next{0};
        auto part = [&](std::int64_t b) {
            const std::int64_t lo = 1 + b * block, hi = std::min(g_.n, lo + block);
            for (;;) {
                const std::int64_t from = lo + next.fetch_add(share);
                if (from >= hi) return;
                for (std::int64_t x = from; x < std::min(hi, from + share); ++x)
                    found_[static_cast<std::size_t>(x)] = best_move(x, full);
            }
        };
        if (threads_ == 1) {
            for (std::int64_t b = 0; b < blocks; ++b) {
                next = 0;
                part(b);
                apply(b, full);
            }
            return;
        }
        std::int64_t current = 0;
        auto completion = [&]() noexcept {
            apply(current++, full);
            next = 0;
        };
        std::barrier sync(threads_, completion);
        auto worker = [&]() {
            while (current < blocks) {
                part(current);
                sync.arrive_and_wait();
            }
        };
        std::vector<std::thread> pool;
        int started = 1;
        try {
            pool.reserve(static_cast<std::size_t>(threads_ - 1));
            for (; started < threads_; ++started) pool.emplace_back(worker);
        } catch (...) {
            // Fewer threads than planned: the barrier stops waiting for the others.
        }
        for (int missing = started; missing < threads_; ++missing) sync.arrive_and_drop();
        worker();
        for (std::thread& t : pool) t.join();
    }

    void apply(std::int64_t b, bool full) noexcept {
        const std::int64_t lo = 1 + b * block, hi = std::min(g_.n, lo + block);
        for (std::int64_t x = lo; x < hi; ++x) {
            const std::size_t i = static_cast<std::size_t>(x);
            const Found& f = found_[i];
            if (full) residual_ = std::max(residual_, std::fabs(f.best - values_[i]));
            if (f.best > values_[i] + switch_margin) {
                policy_.numbers[i] = f.numbers;
                policy_.stake[i] = f.stake;
                values_[i] = f.best;
                ++changed_;
            }
        }
    }

    const Game& g_;
    Policy policy_;
    std::vector<double> values_;
    const int threads_;
    std::vector<Found> found_;
    std::vector<double> kbest_;  // per (x, k): the best value at its last scan
    std::vector<double> slack_;  // per (x, k): how far that value may have risen since
    std::int64_t changed_ = 0;
    double residual_ = 0;
};

Optimum optimize(const Game& g, Policy policy, std::vector<double> values, int threads) {
    return Improver(g, std::move(policy), std::move(values), threads).run();
}

struct Figures {
    double final_gain, staked, spins;
};

// Expected final distance (less the start), total staked and spins of `p` from `start`.
Figures figures(const Game& g, const Policy& p, std::int64_t start) {
    const std::size_t size = static_cast<std::size_t>(g.n + tail);
    // Where nothing is staked the distance stays; past the goal it is where the hit left it.
    std::vector<double> final_at(size);
    for (std::size_t i = 0; i < size; ++i) final_at[i] = static_cast<double>(i);
    for (std::int64_t x = 1; x < g.n; ++x)
        if (p.numbers[static_cast<std::size_t>(x)] != 0) final_at[static_cast<std::size_t>(x)] = 0.0;
    const double scale = static_cast<double>(g.n + tail);
    evaluate(g, p, final_at, [](std::int64_t, int, std::int64_t) { return 0.0; }, 1e-15 * scale);
    std::vector<double> staked(size, 0.0), spins(size, 0.0);
    evaluate(g, p, staked,
             [](std::int64_t, int k, std::int64_t s) { return static_cast<double>(k * s); },
             1e-15 * 37 * scale);
    evaluate(g, p, spins, [](std::int64_t, int, std::int64_t) { return 1.0; }, 1e-15 * 37 * scale);
    const std::size_t i = static_cast<std::size_t>(start);
    return {final_at[i] - static_cast<double>(start), staked[i], spins[i]};
}

int thread_count(int asked) {
    if (asked > 0) return asked;
    const unsigned hw = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(hw, 1u, 8u));
}

}  // namespace

Result solve(const Problem& problem) {
    Result r;
    const std::int64_t n = problem.goal + problem.loss;
    r.chips = n;
    if (n > max_chips)
        throw Error(Error::Kind::too_large,
                    "ceiling(): " + std::to_string(n) + " chips from the floor to the goal, above "
                    "the limit of " + std::to_string(max_chips) + ": use a larger chip");
    const auto share = [](std::int64_t goal, std::int64_t loss) {
        return goal + loss == 0 ? 0.0 : static_cast<double>(goal) / static_cast<double>(goal + loss);
    };
    const double left = share(problem.goal, problem.loss);
    // Any system's bound is of the amounts as given, which finer stakes can meet exactly.
    const double given_left = problem.bound_goal < 0 ? left : share(problem.bound_goal, problem.bound_loss);
    r.bound = 1.0 - std::pow(given_left, static_cast<double>(payout) / pockets);  // 36/37
    // ln(37/36) / ln(36/35)
    r.straight_up_bound = 1.0 - std::pow(left, std::log(static_cast<double>(pockets) / payout) /
                                                   std::log(static_cast<double>(payout) / (payout - 1)));
    r.solved_goal = problem.goal;
    r.solved_loss = problem.loss;
    r.solved_limit = problem.limit;
    if (problem.goal == 0) {  // reached before any spin
        r.optimum = r.bold_play = 1.0;
        return r;
    }
    const std::int64_t fine_limit = problem.limit < 0 ? n : std::min(problem.limit, n);
    if (problem.loss == 0 || fine_limit == 0) {  // nothing can ever be staked
        if (problem.keep_vectors) {
            r.values.assign(static_cast<std::size_t>(n), 0.0);
            r.policy.numbers.assign(static_cast<std::size_t>(n), 0);
            r.policy.stake.assign(static_cast<std::size_t>(n), 0);
        }
        return r;
    }

    const int threads = thread_count(problem.threads);
    const Game fine{n, fine_limit};
    Policy bold = bold_policy(fine);
    std::vector<double> bold_values = goal_chances(fine, bold);
    r.bold_play = bold_values[static_cast<std::size_t>(problem.loss)];

    // A system in chips of m can be played in chips of 1: the coarse optimum is reached here
    // too. It starts from the loss limit rounded down to whole coarse chips (the rest is kept
    // aside, never staked) and aims at the goal rounded up: where it reaches its goal, the
    // real balance has reached the real one.
    std::int64_t m = 1;
    const std::int64_t exact_chips = std::max<std::int64_t>(problem.exact_chips, 2);
    if (n > exact_chips) {
        const std::int64_t least = (n + exact_chips - 1) / exact_chips;
        m = least;
        for (std::int64_t c = least; c <= least + least / 4; ++c)
            if (problem.goal % c == 0 && problem.loss % c == 0) {
                m = c;
                break;
            }
    }
    r.factor = m;
    r.exact = m == 1;
    r.solved_goal = (problem.goal + m - 1) / m;
    r.solved_loss = problem.loss / m;
    r.solved_limit = problem.limit < 0 ? -1 : problem.limit / m;

    Optimum best;
    Game solved = fine;
    if (m == 1) {
        best = optimize(fine, std::move(bold), std::move(bold_values), threads);
    } else {
        solved = {r.solved_goal + r.solved_loss,
                  problem.limit < 0 ? r.solved_goal + r.solved_loss
                                    : std::min(r.solved_limit, r.solved_goal + r.solved_loss)};
        bold_values = {};
        if (r.solved_loss == 0 || solved.limit == 0) {
            best.values.assign(static_cast<std::size_t>(solved.n), 0.0);
            best.policy.numbers.assign(static_cast<std::size_t>(solved.n), 0);
            best.policy.stake.assign(static_cast<std::size_t>(solved.n), 0);
        } else {
            Policy start = bold_policy(solved);
            std::vector<double> start_values = goal_chances(solved, start);
            best = optimize(solved, std::move(start), std::move(start_values), threads);
        }
    }
    const std::size_t start = static_cast<std::size_t>(r.solved_loss);
    r.optimum = best.values[start];
    r.residual = best.residual;
    r.iterations = best.iterations;
    if (r.solved_loss > 0 && best.policy.numbers[start] != 0) {
        const Figures f = figures(solved, best.policy, r.solved_loss);
        r.expected_final_gain = f.final_gain;
        r.expected_staked = f.staked;
        r.expected_spins = f.spins;
        r.first_numbers = best.policy.numbers[start];
        r.first_stake = best.policy.stake[start];
    }
    // Bold play on the real chip is a real system too: where it does better than the coarse
    // optimum, it is the better lower bound, and its figures are the ones given.
    if (!r.exact && r.bold_play > r.optimum) {
        r.optimum = r.bold_play;
        r.lower_is_bold_play = true;
        const std::size_t at = static_cast<std::size_t>(problem.loss);
        const Figures f = figures(fine, bold, problem.loss);
        r.expected_final_gain = f.final_gain;
        r.expected_staked = f.staked;
        r.expected_spins = f.spins;
        r.first_numbers = bold.numbers[at];
        r.first_stake = bold.stake[at];
    }
    // The bound holds for every such system, and the optimum is at least bold play.
    if (!(r.optimum <= r.straight_up_bound + 1e-12) ||
        (r.exact && !(r.optimum >= r.bold_play - 1e-12)))
        throw Error(Error::Kind::not_converged,
                    "ceiling(): the optimum " + std::to_string(r.optimum) +
                        " is outside what bold play and the bound allow");
    if (problem.keep_vectors) {
        best.values.resize(static_cast<std::size_t>(solved.n));
        r.values = std::move(best.values);
        r.policy = std::move(best.policy);
    }
    return r;
}

}  // namespace odds::ceiling
