// A run of a flat progression's steps as one recurrence (geometric_run.hpp).
//
// Each balance's first and last step of the run are worked out once. A's balance i takes
// the steps below M(i) whose hit lands below the top (those landing below the floor leave
// the grid, which H's end takes care of). A^T's balance k gets step j's hit from the source
// k - d_j, which climbs by s a step: the source must play step j (M(source) > j), and that
// holds from some step on as long as M(i + s) >= min(M(i) + 1, last) for every i, so the
// steps form one interval, found by bisection; a chain where that fails gets no run.
#include "geometric_run.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace odds {
namespace {

std::size_t at(std::int64_t i) { return static_cast<std::size_t>(i); }

// Consecutive chances are taken as in the ratio q if they are to this much (the chain's
// chances are its reach times p, rounded a step at a time).
constexpr double geometric_ratio = 1e-12;

}  // namespace

std::vector<std::int32_t> moving_steps(const Chain& c) {
    std::vector<std::int32_t> steps;
    for (std::size_t s = 0; s < c.jump.size(); ++s)
        if (c.jump[s] != 0) steps.push_back(static_cast<std::int32_t>(s));
    return steps;
}

bool sources_in_order(const Chain& c, std::int32_t last, std::int64_t spacing) {
    for (Eigen::Index i = 0; i + spacing < c.n; ++i)
        if (std::min(c.played[at(i + spacing)], last) < std::min(c.played[at(i)] + 1, last)) return false;
    return true;
}

std::optional<std::pair<std::int32_t, std::int32_t>> GeometricRun::span(const Chain& c,
                                                                      const std::vector<std::int32_t>& steps,
                                                                      std::size_t least) {
    std::size_t best_from = 0, best_to = 0;
    for (std::size_t from = 0, to = 1; from < steps.size(); from = to, to = from + 1) {
        const auto continues = [&](std::size_t t) {
            const std::int32_t j = steps[t], before = steps[t - 1];
            if (j != before + 1 || c.jump[at(j)] == 0 || c.jump[at(before)] == 0) return false;
            if (t >= from + 2 && c.jump[at(j)] - c.jump[at(before)] != c.jump[at(before)] - c.jump[at(before - 1)])
                return false;
            return std::fabs(c.weight[at(j)] - c.q * c.weight[at(before)]) <= geometric_ratio * c.weight[at(before)];
        };
        while (to < steps.size() && continues(to)) ++to;
        if (to - from > best_to - best_from) best_from = from, best_to = to;
    }
    if (best_to - best_from < std::max<std::size_t>(least, 2)) return std::nullopt;
    const std::int32_t first = steps[best_from];
    if (c.jump[at(first)] <= c.jump[at(first + 1)]) return std::nullopt;  // jumps that fall step by step
    return std::pair{first, steps[best_to - 1] + 1};
}

std::optional<GeometricRun> GeometricRun::of(const Chain& c, bool transposed, const std::vector<std::int32_t>& steps,
                                             std::size_t least) {
    const auto found = span(c, steps, least);
    if (!found) return std::nullopt;
    GeometricRun run;
    run.transposed_ = transposed;
    std::tie(run.first_, run.last_) = *found;
    run.d_ = c.jump[at(run.first_)];
    run.s_ = c.jump[at(run.first_)] - c.jump[at(run.first_ + 1)];
    run.q_ = c.q;
    for (std::int32_t j = run.first_; j < run.last_; ++j) run.w_.push_back(c.weight[at(j)]);
    run.w_.push_back(run.w_.back() * c.q);
    const Eigen::Index n = c.n;
    const std::int32_t J = run.first_, K = run.last_;
    const std::int64_t s = run.s_, d = run.d_;
    run.from_.resize(at(n));
    run.to_.resize(at(n));
    if (!transposed) {
        for (Eigen::Index i = 0; i < n; ++i) {
            // Destinations i + d_j below the top: j >= J + ceil((d - (n - 1 - i)) / s).
            const std::int64_t over = d - (n - 1 - i);
            const std::int64_t a = over > 0 ? J + (over + s - 1) / s : J;
            run.from_[at(i)] = static_cast<std::int32_t>(std::min<std::int64_t>(a, K));
            run.to_[at(i)] = std::min(K, std::max(c.played[at(i)], J));
        }
    } else {
        if (!sources_in_order(c, K, s)) return std::nullopt;
        for (Eigen::Index k = 0; k < n; ++k) {
            // Sources k - d_j = k - d + s (j - J), from 0 on; the first that plays its step.
            const std::int64_t under = d - k;
            std::int64_t lo = under > 0 ? J + (under + s - 1) / s : J, hi = K;
            const auto plays = [&](std::int64_t j) {
                const std::int64_t i = k - d + s * (j - J);
                return i >= n || c.played[at(i)] > j;
            };
            while (lo < hi) {
                const std::int64_t mid = lo + (hi - lo) / 2;
                if (plays(mid)) hi = mid; else lo = mid + 1;
            }
            run.from_[at(k)] = static_cast<std::int32_t>(lo);
            run.to_[at(k)] = K;
        }
    }
    return run;
}

void GeometricRun::accumulate(const double* x, double* out, Eigen::VectorXd& h, double sign) const {
    const Eigen::Index n = static_cast<Eigen::Index>(from_.size());
    h.resize(n);
    if (!transposed_) {
        for (Eigen::Index m = 0; m < n; ++m) h[m] = m >= s_ ? x[m] + q_ * h[m - s_] : x[m];
    } else {
        for (Eigen::Index m = n - 1; m >= 0; --m) h[m] = m + s_ < n ? x[m] + q_ * h[m + s_] : x[m];
    }
    const auto at_h = [&](Eigen::Index m) { return m >= 0 && m < n ? h[m] : 0.0; };
    for (Eigen::Index k = 0; k < n; ++k) {
        const std::int32_t a = from_[at(k)], b = to_[at(k)];
        if (a >= b) continue;
        // The source of step j: k + d_j (A), k - d_j (A^T).
        const auto source = [&](std::int32_t j) { return transposed_ ? k - jump(j) : k + jump(j); };
        out[k] += sign * (w_[at(a - first_)] * at_h(source(a)) - w_[at(b - first_)] * at_h(source(b)));
    }
}

void GeometricRun::spin_weighted(const double* x, Eigen::VectorXd& out) const {
    // With G1(m) = x[m] + q G1(m - s) and G2(m) = q (G2(m - s) + G1(m - s)) (the sums of
    // q^t x[m - s t] and of t q^t x[m - s t]), steps a..b-1 from balance i, L = b - a,
    // give (a + 1) (w_a G1(m_a) - w_b G1(m_b)) + w_a G2(m_a) - w_b (G2(m_b) + L G1(m_b)).
    const Eigen::Index n = static_cast<Eigen::Index>(from_.size());
    Eigen::VectorXd g1(n), g2(n);
    for (Eigen::Index m = 0; m < n; ++m) {
        g1[m] = m >= s_ ? x[m] + q_ * g1[m - s_] : x[m];
        g2[m] = m >= s_ ? q_ * (g2[m - s_] + g1[m - s_]) : 0.0;
    }
    const auto at_g = [&](const Eigen::VectorXd& g, std::int64_t m) { return m >= 0 && m < n ? g[m] : 0.0; };
    out.setZero(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const std::int32_t a = from_[at(i)], b = std::min(to_[at(i)], below_grid(i));
        if (a >= b) continue;
        const std::int64_t ma = i + jump(a), mb = i + jump(b);
        const double wa = w_[at(a - first_)], wb = w_[at(b - first_)];
        const double g1b = at_g(g1, mb);
        out[i] = static_cast<double>(a + 1) * (wa * at_g(g1, ma) - wb * g1b) + wa * at_g(g2, ma) -
                 wb * (at_g(g2, mb) + static_cast<double>(b - a) * g1b);
    }
}

}  // namespace odds
