// Solving the chain of restart balances: A x = b and A^T x = b for A = I - P.
//
// Every row of P is the same list of jumps shifted along the grid, cut where the loss floor
// stops a cycle, so A is never formed as a whole. Three ways, chosen by the chain's shape:
//  - every played jump climbs: A is triangular and one pass solves it (from the top for A,
//    from the bottom for A^T), the method of exact.cpp;
//  - cycles, where the climbs are short: Gaussian elimination in the natural order. A is a
//    nonsingular M-matrix, so no pivoting is needed; the upper factor keeps the band of the
//    climbs and the lower one is never stored (its work is done on the right-hand side at
//    once), so memory stays a few vectors while the work is n times the longest fall times
//    the longest climb;
//  - cycles where that work is large: first BiCGSTAB on the matrix-free operator with a
//    two-level preconditioner (Gauss-Seidel sweeps over the climbs and the falls, and an
//    exact solve of the chain's coarse copy on aggregates of balances, which takes out the
//    smooth error of a long-lived walk, its sweeps in floats where they can be), its
//    iterations capped; elimination after it where it does not settle.

#include "chain.hpp"
#include "chain_ladder.hpp"
#include "geometric_run.hpp"
#include "stride_kernels.hpp"
#include "compensated.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>
#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace odds {
namespace {

constexpr double refine_above = 1e-13;  // the visits' residual sum, relative
// The relative residual BiCGSTAB aims at (two digits under what is accepted below, for its
// own residual's drift from the true one), and its iterations a round.
constexpr double spins_tolerance = 1e-13;
constexpr double visits_tolerance = 1e-14;
// The residual at which the answer is taken (the figures' own checks follow in session.cpp:
// the chances add up to 1 and the two solves agree on the spins).
constexpr double settled = 1e-10;
constexpr int max_iterations = 300;
// Where an elimination's correction freezes its factors: rows that change by less than this
// (relative to the pivot; the multipliers are at most 1).
constexpr double correction_settle = 1e-12;
// Elimination's upper factor: at most this many entries (128 MB).
constexpr double max_elimination_entries = 16'000'000;
// The coarse copy: its band's entries (as many as the chain's moves a pass, within these
// two: its solve, twice an iteration, then costs about half the fine passes, and smaller
// aggregates save more iterations than that where the walk's slow modes are smooth; the
// most keeps a million balances within 300 MB), its factoring work, the least aggregate, and
// the periods looked for with the weight of the jumps that may mix their residues.
constexpr double least_coarse_entries = 2'000'000;
constexpr double most_coarse_entries = 4'000'000;
constexpr double max_coarse_work = 50'000'000;
constexpr std::int64_t least_aggregate = 8;
constexpr std::int64_t max_period = 64;
constexpr double mixing_weight = 0.05;
// Climbs of at least this many grid steps get this many smoothing steps (smoothing_steps()).
constexpr std::int64_t long_climb = 50;
constexpr int long_climb_steps = 6;
// Or where a cycle's hit climbs with at least this chance (smoothing_steps()).
constexpr double mostly_climbing = 0.83;
// Where elimination would take longer than this, the plan tries the iterative solver first,
// with its work capped in iterations: at most `max_iterative_seconds` of its plan and half
// of elimination's, and not at all where that leaves it fewer iterations than half of a
// usual session's (over both systems). Sessions it settles take tens of
// iterations (fewer where it smooths more); one it cannot settle is given up at the cap,
// the same for every run.
constexpr double iterative_above = 0.25;
constexpr double max_iterative_seconds = 2.5;
constexpr std::int64_t usual_iterations = 60;
constexpr std::int64_t usual_long_climb_iterations = 18;  // with long_climb_steps
// Seconds per unit of work on one core here, measured (odds/README.md, "The method"):
// elimination per eliminated entry times the climbs, per eliminated entry, per move of a
// pass (the residuals and the figures); the iterative solver per move or balance of its
// passes (plan_solve() counts them an iteration) and per entry of its coarse copy's factors
// and their work; one pass and the ladder per move.
constexpr double elimination_per_climb = 6e-11;
constexpr double elimination_per_entry = 3.5e-9;
constexpr double elimination_per_move = 1.5e-8;
constexpr double iterative_per_move = 2.7e-10;
// The iterative solver's true residuals a system (a product over every move each).
constexpr double residuals_per_system = 3;
constexpr double coarse_per_entry = 2.5e-10;
constexpr double coarse_per_product = 5e-10;
constexpr double one_pass_per_move = 1.6e-8;
constexpr double ladder_per_move = 2e-7;

std::size_t at(std::int64_t i) { return static_cast<std::size_t>(i); }

// The moves of row i of P: each(jump, destination, weight), destinations below the goal.
template <class Each>
void moves(const Chain& c, Eigen::Index i, Each&& each) {
    for (std::int32_t j = 0; j < c.played[at(i)]; ++j) {
        const std::int64_t d = c.jump[at(j)];
        const Eigen::Index to = i + d;
        if (d != 0 && to <= c.top() && to >= 0) each(d, to, c.weight[at(j)]);
    }
}

// The states whose cycles play step j, [first, last): those with M(i) > j (M grows with i,
// so they are the top of the grid) whose hit at step j lands inside it.
std::pair<Eigen::Index, Eigen::Index> playing(const Chain& c, std::int32_t j) {
    const Eigen::Index first = std::upper_bound(c.played.begin(), c.played.end(), j) - c.played.begin();
    const std::int64_t d = c.jump[at(j)];
    return {std::max<Eigen::Index>(first, -d), std::min<Eigen::Index>(c.n, c.n - d)};
}

// The passes over the moves go by tiles of balances: per tile, each step's stride in turn,
// so the tile written stays in the nearest cache while the strides read x (a stride over the
// whole grid per step wrote the whole output again for every step). A^T's moves are read
// backwards (balance k gets the hit from k - d), so every pass writes only its own tile and
// each balance sums its moves in the same order, step by step, however it is tiled.
constexpr Eigen::Index tile = 2048;
// The least chance of a step the preconditioner takes in (TwoLevel).
constexpr double least_smoothed_weight = 1e-6;
// The least block of a sweep whose strides are grouped (steps_into()).
constexpr std::int64_t grouped_block = 256;

// Step j's moves into the balances k of [a, b) within [lo, hi): each gets w * from[k].
// `from_states` are the states that play it (playing()); A^T: balance k = i + d gets x[i].
// T: the vectors' type, double, or float inside the preconditioner (TwoLevel).
template <class T>
struct Stride {
    Eigen::Index a = 0, b = 0;
    const T* from = nullptr;
    T w = 0;
};

// The balances [a, b) that step j's moves reach (all of them: a stride of no balances for a
// step that restarts in place).
std::pair<Eigen::Index, Eigen::Index> reached(const Chain& c, bool transposed, std::int32_t j,
                                              std::pair<Eigen::Index, Eigen::Index> from_states) {
    const std::int64_t d = c.jump[at(j)];
    if (d == 0) return {0, 0};
    const Eigen::Index shift = transposed ? d : 0;
    return {std::max<Eigen::Index>(from_states.first + shift, 0), std::min(from_states.second + shift, c.n)};
}

template <class T>
Stride<T> stride_of(const Chain& c, bool transposed, std::int32_t j, std::pair<Eigen::Index, Eigen::Index> from_states,
                    const T* x, Eigen::Index lo, Eigen::Index hi) {
    const std::int64_t d = c.jump[at(j)];
    if (d == 0) return {};
    const auto [a, b] = reached(c, transposed, j, from_states);
    return {std::max(a, lo), std::min(b, hi), x + (transposed ? -d : d), static_cast<T>(c.weight[at(j)])};
}

// out[k] += sign * (the moves of step j into or out of k) x, for k in [lo, hi).
template <int sign, class T>
void step_into(const Chain& c, bool transposed, std::int32_t j, std::pair<Eigen::Index, Eigen::Index> from_states,
               const T* x, T* out, Eigen::Index lo, Eigen::Index hi) {
    const Stride<T> s = stride_of(c, transposed, j, from_states, x, lo, hi);
    for (Eigen::Index k = s.a; k < s.b; ++k) {
        if constexpr (sign < 0) out[k] -= s.w * s.from[k];
        else out[k] += s.w * s.from[k];
    }
}

// The same for the steps listed, in their order (`from_states[j]` the states that play step
// j, playing()). Up to four steps go in one loop, so the tile is read and written once for
// four strides; each balance still adds its moves one at a time in the steps' order, the
// same sums, bit for bit, as step_into a step at a time.
template <int sign, class T>
void steps_into(const Chain& c, bool transposed, const std::vector<std::int32_t>& steps,
                const std::vector<std::pair<Eigen::Index, Eigen::Index>>& from_states, const T* x, T* out,
                Eigen::Index lo, Eigen::Index hi) {
    constexpr std::size_t most = 64;  // strides a group of segments takes at once
    for (std::size_t start = 0; start < steps.size(); start += most) {
        Stride<T> strides[most];
        Eigen::Index cuts[2 * most + 2];
        std::size_t count = 0, ncuts = 0;
        cuts[ncuts++] = lo;
        cuts[ncuts++] = hi;
        for (std::size_t t = start; t < std::min(steps.size(), start + most); ++t) {
            const Stride<T> one = stride_of(c, transposed, steps[t], from_states[at(steps[t])], x, lo, hi);
            if (one.a >= one.b) continue;
            strides[count++] = one;
            cuts[ncuts++] = one.a;
            cuts[ncuts++] = one.b;
        }
        std::sort(cuts, cuts + ncuts);
        ncuts = static_cast<std::size_t>(std::unique(cuts, cuts + ncuts) - cuts);
        for (std::size_t u = 0; u + 1 < ncuts; ++u) {
            const Eigen::Index p = cuts[u], q = cuts[u + 1];
            const Stride<T>* on[most];
            std::size_t m = 0;
            for (std::size_t t = 0; t < count; ++t)
                if (strides[t].a <= p && q <= strides[t].b) on[m++] = &strides[t];
            // v - w f is v + (-w) f exactly, so the kernels only add.
            const auto w = [&](std::size_t t) { return sign < 0 ? -on[t]->w : on[t]->w; };
            std::size_t g = 0;
            for (; g + 4 <= m; g += 4)
                kernels::add_four(out, on[g]->from, on[g + 1]->from, on[g + 2]->from, on[g + 3]->from, w(g), w(g + 1),
                                  w(g + 2), w(g + 3), p, q);
            for (; g + 2 <= m; g += 2) kernels::add_two(out, on[g]->from, on[g + 1]->from, w(g), w(g + 1), p, q);
            for (; g < m; ++g) kernels::add_one(out, on[g]->from, w(g), p, q);
        }
    }
}

// out = (A x, or A^T x) with the moves of the steps listed alone. A's diagonal holds the
// moves that restart in place.
void apply_steps(const Chain& c, bool transposed, const std::vector<std::int32_t>& steps,
                 const std::vector<std::pair<Eigen::Index, Eigen::Index>>& from_states, const double* x, double* out) {
    for (Eigen::Index lo = 0; lo < c.n; lo += tile) {
        const Eigen::Index hi = std::min<Eigen::Index>(c.n, lo + tile);
        for (Eigen::Index i = lo; i < hi; ++i) out[i] = c.diagonal[at(i)] * x[i];
        steps_into<-1>(c, transposed, steps, from_states, x, out, lo, hi);
    }
}

// r = b - A x (or b - A^T x) with the sums carried wide: the residual of a long elimination
// is a cancellation of large visit counts.
Eigen::VectorXd residual_of(const Chain& c, bool transposed, const Eigen::VectorXd& x,
                            const Eigen::VectorXd& b) {
    std::vector<Wide> out(at(c.n));
    for (Eigen::Index i = 0; i < c.n; ++i) {
        out[at(i)] = b[i];
        out[at(i)].add_product(-c.diagonal[at(i)], x[i]);
    }
    for (Eigen::Index i = 0; i < c.n; ++i) {
        if (transposed) {
            const double xi = x[i];
            moves(c, i, [&](std::int64_t, Eigen::Index to, double w) { out[at(to)].add_product(w, xi); });
        } else {
            Wide total;
            moves(c, i, [&](std::int64_t, Eigen::Index to, double w) { total.add_product(w, x[to]); });
            out[at(i)] += total;
        }
    }
    Eigen::VectorXd r(c.n);
    for (Eigen::Index i = 0; i < c.n; ++i) r[i] = out[at(i)].value();
    return r;
}

// One pass where every move climbs. Its rounding errors add up along the chain, thousands
// of moves deep over a million balances: the values are carried wide.
void climb(const Chain& c, bool transposed, const double* r, double* z) {
    std::vector<Wide> acc(r, r + c.n);
    if (!transposed) {
        for (Eigen::Index i = c.n - 1; i >= 0; --i) {
            Wide total = acc[at(i)];
            moves(c, i, [&](std::int64_t, Eigen::Index to, double w) { total.add_product(w, acc[at(to)]); });
            acc[at(i)] = total.divided_by(c.diagonal[at(i)]);
        }
    } else {
        for (Eigen::Index i = 0; i < c.n; ++i) {
            acc[at(i)] = acc[at(i)].divided_by(c.diagonal[at(i)]);
            const Wide zi = acc[at(i)];
            moves(c, i, [&](std::int64_t, Eigen::Index to, double w) { acc[at(to)].add_product(w, zi); });
        }
    }
    for (Eigen::Index i = 0; i < c.n; ++i) z[i] = acc[at(i)].value();
}

// Gaussian elimination of A (or of A^T with the states in reverse order, which gives it the
// same shape: climbs of at most `up` above the diagonal, falls below it).
//
// Away from the floor and the goal every row of A is the row before it moved one state on
// (the same jumps, the same chances), and the rows of its factors converge to fixed ones as
// the elimination leaves the first boundary behind. Once a row's multipliers and upper
// factor repeat the row before's to rounding, and the matrix rows keep repeating, the
// factors are frozen: each further row costs one pass over the multipliers (applied to the
// right-hand side) instead of that pass times the climbs. "Repeat" means equal in doubles
// over as many rows running as a row reaches back: from then on each row's elimination would
// read exactly the numbers the one before read, so freezing gives the same bits as going on. A row that differs (the other
// boundary) is eliminated in full again.
Eigen::VectorXd eliminate(const Chain& c, bool transposed, std::int64_t up, const Eigen::VectorXd& b,
                          double settle = 0.0) {
    const Eigen::Index n = c.n;
    const std::size_t width = at(up) + 1;
    std::vector<double> upper(at(n) * width, 0.0), y(at(n)), row(at(n), 0.0);
    // The multipliers of the current and of the last row, by distance below the diagonal.
    std::vector<double> mult, last_mult;
    // The matrix row as (distance from the diagonal, value), this one and the last one.
    std::vector<std::pair<std::int64_t, double>> pattern, last_pattern;
    bool frozen = false;
    int repeats = 0;  // rows in a row whose factors repeated the last one's
    // Row r of the ordered matrix: the state it stands for, and its entries.
    auto state = [&](Eigen::Index r) { return transposed ? n - 1 - r : r; };
    for (Eigen::Index r = 0; r < n; ++r) {
        const Eigen::Index i = state(r);
        pattern.clear();
        pattern.emplace_back(0, c.diagonal[at(i)]);
        auto put = [&](Eigen::Index column, double value) {
            pattern.emplace_back(static_cast<std::int64_t>(column - r), value);
        };
        if (!transposed) {
            moves(c, i, [&](std::int64_t, Eigen::Index to, double w) { put(to, -w); });
        } else {
            // Column i of A: the states k that move to i, at ordered column n - 1 - k.
            for (std::size_t j = 0; j < c.jump.size(); ++j) {
                const std::int64_t d = c.jump[j];
                const Eigen::Index k = i - d;
                if (d == 0 || k < 0 || k >= n || static_cast<std::int32_t>(j) >= c.played[at(k)]) continue;
                put(n - 1 - k, -c.weight[j]);
            }
        }
        const bool same_row = pattern == last_pattern;
        if (frozen && same_row) {
            double rhs = b[i];
            const std::size_t deep = std::min<std::size_t>(last_mult.size(), at(r));
            for (std::size_t k = deep; k-- > 1;) rhs -= last_mult[k] * y[at(r) - k];
            y[at(r)] = rhs;
            const double* from = &upper[at(r - 1) * width];
            std::copy(from, from + width, &upper[at(r) * width]);
            continue;
        }
        frozen = false;
        Eigen::Index low = r;
        for (const auto& [offset, value] : pattern) {
            row[at(r + offset)] += value;
            low = std::min<Eigen::Index>(low, r + offset);
        }
        mult.assign(at(r - low) + 1, 0.0);
        double rhs = b[i];
        for (Eigen::Index col = low; col < r; ++col) {
            double f = row[at(col)];
            if (f == 0.0) continue;
            row[at(col)] = 0.0;
            const double* u = &upper[at(col) * width];
            f /= u[0];
            mult[at(r - col)] = f;
            const std::size_t reach = std::min<std::size_t>(width, at(n - col));
            for (std::size_t k = 1; k < reach; ++k) row[at(col) + k] -= f * u[k];
            rhs -= f * y[at(col)];
        }
        double* u = &upper[at(r) * width];
        const std::size_t reach = std::min<std::size_t>(width, at(n - r));
        for (std::size_t k = 0; k < reach; ++k) {
            u[k] = row[at(r) + k];
            row[at(r) + k] = 0.0;
        }
        y[at(r)] = rhs;
        // Do this row's factors repeat the last row's exactly (the elimination has reached
        // its fixed point in doubles)? Only rows whose upper factor is whole (not cut by the
        // top) are compared.
        bool repeat = same_row && r > 0 && reach == width && mult.size() == last_mult.size();
        // With `settle` 0 this is equality: every entry here is finite.
        if (repeat) {
            const double* before = &upper[at(r - 1) * width];
            const double pivot = std::fabs(u[0]);
            for (std::size_t k = 0; k < width && repeat; ++k)
                repeat = std::fabs(u[k] - before[k]) <= settle * pivot;
            for (std::size_t k = 0; k < mult.size() && repeat; ++k)
                repeat = std::fabs(mult[k] - last_mult[k]) <= settle;
        }
        repeats = repeat ? repeats + 1 : 0;
        // Once every row that the next one reaches back to has repeated, the next row sees
        // exactly what this one saw and computes exactly the same: nothing is approximated.
        // A correction (`settle` above 0) freezes at the first row within `settle` of the
        // last one: it only has to take a few digits off a small residual.
        frozen = settle > 0.0 ? repeat : repeats > static_cast<int>(mult.size());
        std::swap(mult, last_mult);
        std::swap(pattern, last_pattern);
    }
    Eigen::VectorXd x(n);
    std::vector<double> ordered(at(n));
    for (Eigen::Index r = n - 1; r >= 0; --r) {
        const double* u = &upper[at(r) * width];
        double total = y[at(r)];
        const std::size_t reach = std::min<std::size_t>(width, at(n - r));
        for (std::size_t k = 1; k < reach; ++k) total -= u[k] * ordered[at(r) + k];
        ordered[at(r)] = total / u[0];
        x[state(r)] = ordered[at(r)];
    }
    return x;
}

// A band matrix's LU factors without pivoting: A = I - P and its coarse copies below are
// M-matrices, so the diagonal is always a safe pivot and nothing fills outside the band.
// Row-major band storage, `lower` entries left of the diagonal and `upper` right of it.
// Const once factored, so the two systems can use it at once on two threads.
class BandFactors {
public:
    BandFactors() = default;
    BandFactors(Eigen::Index n, std::int64_t lower, std::int64_t upper)
        : n_(n), lower_(std::min<std::int64_t>(lower, n - 1)), upper_(std::min<std::int64_t>(upper, n - 1)),
          width_(lower_ + upper_ + 1), a_(at(n) * at(width_), 0.0) {}
    Eigen::Index size() const { return n_; }
    // Entry (i, j), |j - i| within the band.
    double& operator()(Eigen::Index i, Eigen::Index j) { return a_[at(i) * at(width_) + at(j - i + lower_)]; }
    double operator()(Eigen::Index i, Eigen::Index j) const { return a_[at(i) * at(width_) + at(j - i + lower_)]; }

    // Returns false at a pivot that is not positive (rounding of a singular matrix).
    bool factor() {
        auto& a = *this;
        for (Eigen::Index k = 0; k < n_; ++k) {
            const double pivot = a(k, k);
            if (!(pivot > 0.0)) return false;
            const Eigen::Index last_row = std::min<Eigen::Index>(n_ - 1, k + lower_);
            const Eigen::Index last_col = std::min<Eigen::Index>(n_ - 1, k + upper_);
            const double* pivot_row = &a(k, k);
            for (Eigen::Index i = k + 1; i <= last_row; ++i) {
                double& l = a(i, k);
                if (l == 0.0) continue;
                l /= pivot;
                double* row = &l;  // a(i, k), then a(i, k + 1), ...
                for (Eigen::Index j = 1; j <= last_col - k; ++j) row[j] -= l * pivot_row[j];
            }
        }
        return true;
    }

    // x := A^-1 x, or A^-T x.
    void solve(bool transposed, double* x) const {
        const auto& a = *this;
        if (!transposed) {
            for (Eigen::Index i = 0; i < n_; ++i) {
                double t = x[i];
                for (Eigen::Index j = std::max<Eigen::Index>(0, i - lower_); j < i; ++j) t -= a(i, j) * x[j];
                x[i] = t;
            }
            for (Eigen::Index i = n_ - 1; i >= 0; --i) {
                double t = x[i];
                const Eigen::Index last = std::min<Eigen::Index>(n_ - 1, i + upper_);
                for (Eigen::Index j = i + 1; j <= last; ++j) t -= a(i, j) * x[j];
                x[i] = t / a(i, i);
            }
        } else {  // A^T = U^T L^T: each column of the factors pushed forward once it is known
            for (Eigen::Index i = 0; i < n_; ++i) {
                x[i] /= a(i, i);
                const double xi = x[i];
                const Eigen::Index last = std::min<Eigen::Index>(n_ - 1, i + upper_);
                for (Eigen::Index j = i + 1; j <= last; ++j) x[j] -= a(i, j) * xi;
            }
            for (Eigen::Index i = n_ - 1; i >= 0; --i) {
                const double xi = x[i];
                for (Eigen::Index j = std::max<Eigen::Index>(0, i - lower_); j < i; ++j) x[j] -= a(i, j) * xi;
            }
        }
    }

private:
    Eigen::Index n_ = 0;
    std::int64_t lower_ = 0, upper_ = 0, width_ = 1;
    std::vector<double> a_;
};

// The chain's coarse copy: aggregates of `size` balances of one residue modulo `period`
// (balances k * size * period + r, r + period, ... for residue r), the Galerkin product
// R A Q with Q constant on each aggregate and R = Q^T, factored. Where most of the weight
// jumps by multiples of some period (a climb of 30 grid steps and falls of 42 and 15), the
// residues mix only through the rare other jumps and each carries a slow mode of its own:
// aggregates that mixed them could not see it.
struct Coarse {
    std::int64_t size = 1, period = 1;
    BandFactors factors;
    Eigen::Index of(Eigen::Index i) const { return (i / (size * period)) * period + i % period; }
    // each(i, of(i)) for every state i < n in increasing order, without a division per state
    // (the restriction and the prolongation run twice an iteration over every balance).
    template <class Each>
    void for_each(Eigen::Index n, Each&& each) const {
        const Eigen::Index span = size * period;
        for (Eigen::Index base = 0, first = 0; base < n; base += span, first += period)
            for (Eigen::Index i = base, k = 0; i < std::min(n, base + span); ++i, k = k + 1 == period ? 0 : k + 1)
                each(i, first + k);
    }
};

// The shortest climb of the chain's cycles, in grid steps, and the chance that a cycle's
// hit climbs.
std::int64_t shortest_climb(const Chain& c) {
    std::int64_t shortest = c.n;
    const std::int32_t most = c.played.empty() ? 0 : c.played.back();
    for (std::int32_t j = 0; j < most; ++j)
        if (c.jump[at(j)] > 0) shortest = std::min<std::int64_t>(shortest, c.jump[at(j)]);
    return shortest;
}
double climbing_chance(const Chain& c) {
    double chance = 0;
    const std::int32_t most = c.played.empty() ? 0 : c.played.back();
    for (std::int32_t j = 0; j < most; ++j)
        if (c.jump[at(j)] > 0) chance += c.weight[at(j)];
    return chance;
}

// How many smoothing steps the preconditioner makes on each side of its coarse correction.
// Where every climb is long, a walk whose heavy jumps are in a near-ratio (+1,639 and -2,757
// grid steps) has error modes that repeat every few dozen balances and that a move barely
// changes: neither the coarse copy (smooth modes) nor one sweep takes them out, and each
// further step does, at the price of two passes over the moves: four steps take a session of
// 450,000 balances from 171 iterations to 45, and one of 366,667 that was refused at its cap
// to 50. So do walks that climb short steps nearly always (31 numbers and more, where a
// hit's chance is 0.84 and up) and fall far between: 0.2 / 20000 / 10000 / 10000 with 34
// numbers and 1.49, 0.88, 4.06 (climbs of 30 grid steps) from 56 iterations to 20, and
// those measured with 33 and 35 numbers by 1.7 to 4.7 times.
// Six steps, where four were taken while the sweeps were in doubles: in floats a step costs
// less beside an iteration's products and coarse solves in doubles, and the sessions of four
// steps took 27% fewer iterations with six (8% less time summed over 134 of them; 1 / 5000 /
// 5000 / 4000 with 19 numbers 40 -> 24 iterations); an odd count (three) took more.
// Where a climb is short and falls are common, a sweep goes by short blocks at a higher
// price a balance, and the walks measured gained fewer iterations than a step costs (a
// period's residues, which the coarse copy follows, are their slow modes).
int smoothing_steps(const Chain& c) {
    return shortest_climb(c) >= long_climb || climbing_chance(c) >= mostly_climbing ? long_climb_steps : 1;
}

// While it lives, this thread's float arithmetic flushes subnormal results and inputs to 0
// (where the processor lets a program say so: x86's MXCSR); what it found is put back after.
class FlushSubnormals {
#if defined(__SSE2__) || defined(_M_X64)
public:
    FlushSubnormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | flush_to_zero | subnormals_are_zero); }
    ~FlushSubnormals() { _mm_setcsr(saved_); }

private:
    static constexpr unsigned flush_to_zero = 0x8000, subnormals_are_zero = 0x0040;
    unsigned saved_;
#else
public:
    FlushSubnormals() = default;
#endif
public:
    FlushSubnormals(const FlushSubnormals&) = delete;
    FlushSubnormals& operator=(const FlushSubnormals&) = delete;
};

// BiCGSTAB's preconditioner: a smoothing step (a sweep over the climbs and one over the
// falls), the coarse correction, and a smoothing step again. The sweeps remove the error of
// short range, the coarse copy the smooth error of a long-lived walk, which sweeps alone
// leave for thousands of iterations. Const, so the two systems use it at once.
//
// T is the type of its own vectors. A preconditioner needs a few digits, not sixteen, and
// its passes are bound by the memory they stream, so where the chain has no run of steps
// taken as a recurrence (GeometricRun, in doubles) they are floats: half the bytes a pass,
// twice the balances an instruction. Then A z is the true product of the z it returns, in
// doubles (the smoothing's own A z would carry the floats' rounding into BiCGSTAB's
// residual), and BiCGSTAB's vectors and sums stay doubles, so what it settles is the same
// system to the same residual.
template <class T>
class TwoLevel {
    static constexpr bool exact = std::is_same_v<T, double>;
    using Vector = Eigen::Matrix<T, Eigen::Dynamic, 1>;

public:
    TwoLevel(const Chain& c, const Coarse* coarse, bool transposed)
        : chain_(&c), coarse_(coarse), transposed_(transposed) {
        // The steps whose hits climb and those whose hits fall, in order: each sweep reads
        // only its own moves. The preconditioner leaves out the steps of a chance below
        // `least_smoothed_weight` (a progression of many steps on many numbers plays a dozen
        // that a double barely tells from 0, each a whole stride a pass): it works with A
        // less those moves, and A z is made whole by one product with them at the end.
        // A flat progression's falls form a run (GeometricRun): the falls' sweep takes it as
        // a recurrence over the balances it has made final, one term a balance however many
        // steps (every one of them, so none is left out).
        const std::int32_t most = c.played.empty() ? 0 : c.played.back();
        std::vector<std::int32_t> all_falls;
        for (std::int32_t j = 0; j < most; ++j) {
            range_.push_back(playing(c, j));
            if (c.jump[at(j)] < 0) all_falls.push_back(j);
        }
        swept_run_ = GeometricRun::of(c, transposed, all_falls);
        const auto in_run = [](const std::optional<GeometricRun>& run, std::int32_t j) {
            return run && j >= run->first() && j < run->last();
        };
        std::vector<std::int32_t> climbing, falling, kept, dropped;
        for (std::int32_t j = 0; j < most; ++j) {
            if (c.jump[at(j)] == 0 || in_run(swept_run_, j)) continue;
            if (c.weight[at(j)] < least_smoothed_weight) {
                dropped.push_back(j);
                continue;
            }
            kept.push_back(j);
            (c.jump[at(j)] > 0 ? climbing : falling).push_back(j);
        }
        climbs_ = direction(climbing, nullptr);
        kept_ = direction(kept, nullptr);
        falls_ = direction(falling, swept_run_ ? &*swept_run_ : nullptr);
        if (!swept_run_) run_ = GeometricRun::of(c, transposed, dropped);
        if (run_) std::erase_if(dropped, [&](std::int32_t j) { return in_run(run_, j); });
        dropped_ = direction(dropped, nullptr);
        for (std::int32_t j = 0; j < most; ++j)
            if (c.jump[at(j)] != 0 && !in_run(run_, j) && !in_run(swept_run_, j)) whole_.push_back(j);
        // The sweeps multiply by the diagonal's inverse (a division per balance and sweep
        // was a sixth of the work). Most chains restart nowhere in place: their diagonal is 1
        // to rounding (its parts summed), and the sweeps skip it, which changes the
        // preconditioner by that rounding alone.
        rounds_ = smoothing_steps(c);
        unit_ = std::all_of(c.diagonal.begin(), c.diagonal.end(), [](double v) { return std::fabs(v - 1.0) <= 1e-15; });
        if (!unit_) {
            inverse_.resize(c.diagonal.size());
            for (std::size_t i = 0; i < inverse_.size(); ++i) inverse_[i] = static_cast<T>(1.0 / c.diagonal[i]);
        }
    }
    // Whether the chain has a run of steps taken as a recurrence (which only doubles take).
    bool has_run() const { return run_.has_value() || swept_run_.has_value(); }
    // z := M^-1 r, and az := A z. Its vectors are kept from call to call (one instance
    // serves one system, on one thread): a fresh one a call costs page faults of its own at
    // this size. In doubles, what a smoothing step leaves of the residual is one direction's
    // moves alone (smooth(), below), so A z comes out of the last one without a product with
    // the whole A; in floats it is that product.
    void solve(const Eigen::VectorXd& r, Eigen::VectorXd& z, Eigen::VectorXd& az) const {
        const Chain& c = *chain_;
        for (Vector* v : {&s_, &y_, &left_}) v->resize(c.n);
        z.resize(c.n);
        az.resize(c.n);
        if constexpr (exact) {
            s_ = r;
            correction(r.data(), z.data());
            az = r - left_;
            if (!dropped_.steps.empty()) {
                product(dropped_, z.data(), s_.data());
                az -= s_;
            }
            if (run_) run_->subtract(z.data(), az.data(), y_);
        } else {
            // r scaled to at most 1 in size (M^-1 is linear): a float's range then holds what
            // matters of it, and what falls below the range is flushed to 0 rather than kept
            // as subnormals, a hundred times slower a step.
            const double scale = r.cwiseAbs().maxCoeff();
            if (!(scale > 0)) {
                z.setZero();
                az.setZero();
                return;
            }
            in_.resize(c.n);
            z_.resize(c.n);
            {
                const FlushSubnormals flush;
                const double inverse = 1.0 / scale;
                for (Eigen::Index i = 0; i < c.n; ++i) in_[i] = static_cast<T>(r[i] * inverse);
                s_ = in_;
                correction(in_.data(), z_.data());
                for (Eigen::Index i = 0; i < c.n; ++i) z[i] = static_cast<double>(z_[i]) * scale;
            }
            apply_whole(z.data(), az.data());
        }
    }

    // out = A x (or A^T x) with every move: the true residual's product. A flat
    // progression's run goes by its recurrence here too.
    void apply_whole(const double* x, double* out) const {
        apply_steps(*chain_, transposed_, whole_, range_, x, out);
        if constexpr (exact) {
            if (run_) run_->subtract(x, out, y_);
            if (swept_run_) swept_run_->subtract(x, out, y_);
        }
    }

private:
    // z := the correction of the residual `in`, whose copy is in s_; what it leaves of the
    // residual (A less the steps left out) in left_, each smoothing step's input the one
    // before left.
    void correction(const T* in, T* z) const {
        const Chain& c = *chain_;
        smooth(true, z, true);
        for (int k = 1; k < rounds_; ++k) {
            std::swap(s_, left_);
            smooth(k % 2 == 0, z, false);
        }
        if (coarse_) {
            restrict_to(left_.data(), rc_);
            coarse_->factors.solve(transposed_, rc_.data());
            coarse_->for_each(c.n, [&](Eigen::Index i, Eigen::Index k) { z[i] += static_cast<T>(rc_[k]); });
            residual_into(z, in, s_.data());
            smooth(false, z, false);
            for (int k = 1; k < rounds_; ++k) {
                std::swap(s_, left_);
                smooth(k % 2 == 1, z, false);
            }
        }
    }

    // A sweep's steps, its block (the shortest of their moves: no move within a block), and
    // the balances that every one of the steps reaches, with the steps' offsets (balance k
    // gets w * x[k + offset]) and chances.
    struct Direction {
        std::vector<std::int32_t> steps;
        std::int64_t block = 0;
        Eigen::Index whole_from = 0, whole_to = 0;
        std::vector<std::ptrdiff_t> offset;
        std::vector<T> w;
        const GeometricRun* run = nullptr;  // a run of steps besides `steps`, as a recurrence
    };
    Direction direction(const std::vector<std::int32_t>& steps, const GeometricRun* run) const {
        const Chain& c = *chain_;
        Direction dir;
        dir.steps = steps;
        dir.block = c.n;
        dir.whole_to = c.n;
        dir.run = run;
        // The run's shortest fall is its first step's.
        if (run) dir.block = std::min<std::int64_t>(dir.block, std::abs(run->jump(run->first())));
        for (const std::int32_t j : steps) {
            const std::int64_t d = c.jump[at(j)];
            dir.block = std::min<std::int64_t>(dir.block, std::abs(d));
            const auto [a, b] = reached(c, transposed_, j, range_[at(j)]);
            dir.whole_from = std::max(dir.whole_from, a);
            dir.whole_to = std::min(dir.whole_to, b);
            dir.offset.push_back(transposed_ ? -d : d);
            dir.w.push_back(static_cast<T>(c.weight[at(j)]));
        }
        return dir;
    }
    // x := M^-1 x, M A's diagonal and climbs (or falls): triangular, one pass each way
    // (from the top for the climbs of A, from the bottom for those of A^T). The pass goes by
    // blocks as long as the shortest of its moves: every move into a block comes from
    // another block, already done, so each balance of a block gathers its moves at once,
    // step by step.
    void sweep(const Direction& dir, bool from_top, T* x) const {
        const Chain& c = *chain_;
        if (dir.run) run_sums_.resize(c.n);
        by_blocks(dir, from_top, [&](Eigen::Index lo, Eigen::Index hi) {
            into_block(dir, x, x, lo, hi);
            if constexpr (exact) {
                if (dir.run) {
                    double* h = run_sums_.data();
                    for (Eigen::Index i = lo; i < hi; ++i) x[i] += dir.run->at_balance(i, h);
                }
            }
            if (!unit_)
                for (Eigen::Index i = lo; i < hi; ++i) x[i] *= inverse_[at(i)];
            if constexpr (exact) {
                if (dir.run) {  // the block is final: the recurrence takes it in, in the sweep's order
                    double* h = run_sums_.data();
                    if (from_top)
                        for (Eigen::Index i = hi; i-- > lo;) dir.run->extend(x, h, i);
                    else
                        for (Eigen::Index i = lo; i < hi; ++i) dir.run->extend(x, h, i);
                }
            }
        });
    }
    // The second sweep of a smoothing step in floats: x2 = x1 + D^-1 S x2, with x1 := x2 - x1
    // as its sum D^-1 S x2 itself, block by block in left_ (free until the step's product),
    // not as the difference of x2 and x1 (where the sweep changes little, as the falls of a
    // walk that nearly always climbs, that difference would keep few of a float's digits).
    void sweep_apart(const Direction& dir, bool from_top, T* x1, T* x2) const {
        T* const sum = left_.data();
        by_blocks(dir, from_top, [&](Eigen::Index lo, Eigen::Index hi) {
            std::fill(sum + lo, sum + hi, T(0));
            into_block(dir, x2, sum, lo, hi);
            for (Eigen::Index i = lo; i < hi; ++i) {
                const T d = unit_ ? sum[i] : sum[i] * inverse_[at(i)];
                x2[i] = x1[i] + d;
                x1[i] = d;
            }
        });
    }
    // rows(lo, hi) for each block of a sweep, in the sweep's order.
    template <class Rows>
    void by_blocks(const Direction& dir, bool from_top, Rows&& rows) const {
        const Eigen::Index n = chain_->n, block = dir.block;
        if (from_top) {
            for (Eigen::Index hi = n; hi > 0; hi -= block) rows(std::max<Eigen::Index>(0, hi - block), hi);
        } else {
            for (Eigen::Index lo = 0; lo < n; lo += block) rows(lo, std::min<Eigen::Index>(n, lo + block));
        }
    }
    // out[k] += the moves of the direction's steps into k from x, for k in the block [lo, hi)
    // (out may be x: no move lands within a block). Shorter blocks go balance by balance
    // where every step of the sweep reaches the whole block (each gathers its moves in a
    // register: a stride a step over a few balances stored and reloaded each of them once a
    // step), else a step at a time: grouping the strides costs more than it saves on a few
    // dozen balances. The same sums every way.
    void into_block(const Direction& dir, const T* x, T* out, Eigen::Index lo, Eigen::Index hi) const {
        const Chain& c = *chain_;
        if (dir.block >= grouped_block && reaches(dir, lo, hi))
            strides_into<1>(dir, x, out, lo, hi);
        else if (dir.block >= grouped_block)
            steps_into<1>(c, transposed_, dir.steps, range_, x, out, lo, hi);
        else if (reaches(dir, lo, hi))
            kernels::gather(dir.offset.data(), dir.w.data(), dir.offset.size(), x, out, lo, hi);
        else
            for (const std::int32_t j : dir.steps) step_into<1>(c, transposed_, j, range_[at(j)], x, out, lo, hi);
    }
    // out[k] += sign * the moves of the direction's steps into k from x, for k in [lo, hi),
    // every step reaching each k: steps_into's loops without its cutting of the strides (a
    // sort a block or tile), the same sums.
    template <int sign>
    static void strides_into(const Direction& dir, const T* x, T* out, Eigen::Index lo, Eigen::Index hi) {
        const std::size_t m = dir.offset.size();
        const auto f = [&](std::size_t t) { return x + dir.offset[t]; };
        const auto w = [&](std::size_t t) { return sign < 0 ? -dir.w[t] : dir.w[t]; };
        std::size_t g = 0;
        for (; g + 4 <= m; g += 4)
            kernels::add_four(out, f(g), f(g + 1), f(g + 2), f(g + 3), w(g), w(g + 1), w(g + 2), w(g + 3), lo, hi);
        for (; g + 2 <= m; g += 2) kernels::add_two(out, f(g), f(g + 1), w(g), w(g + 1), lo, hi);
        for (; g < m; ++g) kernels::add_one(out, f(g), w(g), lo, hi);
    }
    static bool reaches(const Direction& dir, Eigen::Index lo, Eigen::Index hi) {
        return lo >= dir.whole_from && hi <= dir.whole_to;
    }
    // out = the moves of the direction's steps times x (or their transpose): the part of A x
    // a sweep over the other direction left out, or the steps the preconditioner leaves out.
    void product(const Direction& dir, const T* x, T* out) const {
        const Chain& c = *chain_;
        for (Eigen::Index lo = 0; lo < c.n; lo += tile) {
            const Eigen::Index hi = std::min<Eigen::Index>(c.n, lo + tile);
            std::fill(out + lo, out + hi, T(0));
            if (reaches(dir, lo, hi)) strides_into<1>(dir, x, out, lo, hi);
            else steps_into<1>(c, transposed_, dir.steps, range_, x, out, lo, hi);
        }
    }
    // r summed over each aggregate. Aggregates of one residue are runs of balances, summed
    // four ways at once (a single running sum waits on every addition).
    void restrict_to(const T* r, Eigen::VectorXd& out) const {
        const Eigen::Index n = chain_->n;
        out.setZero(coarse_->factors.size());
        if (coarse_->period != 1) {
            coarse_->for_each(n, [&](Eigen::Index i, Eigen::Index k) { out[k] += r[i]; });
            return;
        }
        for (Eigen::Index lo = 0, k = 0; lo < n; lo += coarse_->size, ++k) {
            const Eigen::Index hi = std::min<Eigen::Index>(n, lo + coarse_->size);
            double s[4] = {0, 0, 0, 0};
            Eigen::Index i = lo;
            for (; i + 4 <= hi; i += 4)
                for (int t = 0; t < 4; ++t) s[t] += r[i + t];
            for (; i < hi; ++i) s[0] += r[i];
            out[k] = (s[0] + s[1]) + (s[2] + s[3]);
        }
    }
    // out = r - x times A less the steps left out, a tile at a time (the tile's product
    // stays in the nearest cache until it is subtracted).
    void residual_into(const T* x, const T* r, T* out) const {
        const Chain& c = *chain_;
        for (Eigen::Index lo = 0; lo < c.n; lo += tile) {
            const Eigen::Index hi = std::min<Eigen::Index>(c.n, lo + tile);
            if (!exact && unit_)  // a diagonal of 1 to a double's rounding is 1 as a float
                std::copy(x + lo, x + hi, out + lo);
            else
                for (Eigen::Index i = lo; i < hi; ++i) out[i] = static_cast<T>(c.diagonal[at(i)]) * x[i];
            if (reaches(kept_, lo, hi)) strides_into<-1>(kept_, x, out, lo, hi);
            else steps_into<-1>(c, transposed_, kept_.steps, range_, x, out, lo, hi);
            if (!swept_run_)
                for (Eigen::Index i = lo; i < hi; ++i) out[i] = r[i] - out[i];
        }
        if constexpr (exact) {
            if (swept_run_) {
                swept_run_->subtract(x, out, run_sums_);
                for (Eigen::Index i = 0; i < c.n; ++i) out[i] = r[i] - out[i];
            }
        }
    }
    // One smoothing step on the residual s_ (a symmetric Gauss-Seidel step: a sweep over one
    // direction's moves, then the other's), its correction added to z (or put there,
    // `fresh`), what it leaves of the residual in left_; s_ and y_ are used up. With A = D -
    // F - S, F the moves swept first and S the others, the first sweep gives x1 with
    // (D - F) x1 = s, so the second solves (D - S) x2 = s + F x1 = D x1: a sweep of D x1,
    // with no product (its correction x2 - x1 solves (D - S) y = S x1, which would need one),
    // and what is left, s - A x2 = s - D x1 + F x2 = F (x2 - x1), is one product with the
    // first direction's moves.
    void smooth(bool climbs_first, T* z, bool fresh) const {
        const Chain& c = *chain_;
        const Direction& first = climbs_first ? climbs_ : falls_;
        const Direction& second = climbs_first ? falls_ : climbs_;
        T* const x1 = s_.data();
        T* const x2 = y_.data();
        sweep(first, climbs_first != transposed_, x1);
        if constexpr (exact) {
            if (unit_)
                y_ = s_;
            else
                for (Eigen::Index i = 0; i < c.n; ++i) x2[i] = c.diagonal[at(i)] * x1[i];
            sweep(second, climbs_first == transposed_, x2);
            for (Eigen::Index i = 0; i < c.n; ++i) {
                z[i] = fresh ? x2[i] : z[i] + x2[i];
                x1[i] = x2[i] - x1[i];
            }
        } else {
            sweep_apart(second, climbs_first == transposed_, x1, x2);
            for (Eigen::Index i = 0; i < c.n; ++i) z[i] = fresh ? x2[i] : z[i] + x2[i];
        }
        product(first, x1, left_.data());
        if constexpr (exact) {
            if (first.run) first.run->accumulate(x1, left_.data(), y_, 1.0);
        }
    }

    const Chain* chain_ = nullptr;
    const Coarse* coarse_ = nullptr;
    bool transposed_ = false;
    std::vector<std::int32_t> whole_;  // every step but the runs'
    std::optional<GeometricRun> run_;  // left-out steps of a flat progression, as a recurrence
    std::optional<GeometricRun> swept_run_;  // a flat progression's falls, in the falls' sweep
    mutable Eigen::VectorXd run_sums_;       // the swept run's recurrence
    // kept_: every step the preconditioner takes one by one; dropped_: those it leaves out
    // (below `least_smoothed_weight`, outside a run), taken in A z by one product.
    Direction climbs_, falls_, kept_, dropped_;
    std::vector<std::pair<Eigen::Index, Eigen::Index>> range_;  // per step, playing()
    std::vector<T> inverse_;  // 1 / the diagonal, unless it is all 1 (`unit_`)
    bool unit_ = true;
    int rounds_ = 1;  // smoothing steps on each side of the coarse correction
    mutable Eigen::VectorXd rc_;
    mutable Vector s_, y_, left_;
    mutable Vector in_, z_;  // floats: the scaled residual and its correction
};

// Preconditioned BiCGSTAB (van der Vorst's, the same steps as Eigen's) on A x = b (or A^T)
// from x = 0: at most `most` iterations, until its own residual is below `tolerance`. At a
// breakdown (a step that would divide by 0, or a residual orthogonal to the shadow one) it
// stops with what it has, and the caller's next round starts afresh from the true residual.
// The preconditioner gives A times what it returns, so an iteration makes no product of its own.
template <class Preconditioner>
std::int64_t bicgstab(const Preconditioner& m, const Eigen::VectorXd& b, Eigen::VectorXd& x, std::int64_t most,
                      double tolerance) {
    const Eigen::Index n = b.size();
    x.setZero(n);
    Eigen::VectorXd r = b, v = Eigen::VectorXd::Zero(n), p = Eigen::VectorXd::Zero(n), t(n), y(n), s(n), z(n);
    const Eigen::VectorXd& shadow = b;
    const double shadow_square = shadow.squaredNorm();
    const double enough = tolerance * tolerance * b.squaredNorm();
    const double eps = std::numeric_limits<double>::epsilon();
    double rho = 1, alpha = 1, w = 1;
    std::int64_t i = 0;
    while (r.squaredNorm() > enough && i < most) {
        const double rho_before = rho;
        rho = shadow.dot(r);
        if (!(std::fabs(rho) > eps * eps * shadow_square)) break;
        p = r + (rho / rho_before) * (alpha / w) * (p - w * v);
        m.solve(p, y, v);
        alpha = rho / shadow.dot(v);
        if (!std::isfinite(alpha)) break;
        s = r - alpha * v;
        m.solve(s, z, t);
        const double tt = t.squaredNorm();
        w = tt > 0 ? t.dot(s) / tt : 0.0;
        if (!std::isfinite(w)) break;
        x += alpha * y + w * z;
        r = s - w * t;
        ++i;
        if (w == 0.0) break;  // the next step would divide by it
    }
    return i;
}

}  // namespace

struct ChainSolver::CoarseCopy {
    std::optional<Coarse> coarse;  // none: a chain too short to need one
};

namespace {

// Where a residual no longer matters (elimination's rule for refining, below): the visits
// give the chances, whose sum moves with the residual's sum; the spins are held to 1e-9
// against the visits.
bool good_enough(bool transposed, const Eigen::VectorXd& r, const Eigen::VectorXd& b) {
    if (transposed) return std::fabs(r.sum()) <= refine_above * b.lpNorm<1>() && r.norm() <= 1e-12 * b.norm();
    return r.norm() <= 1e-11 * b.norm();
}

// Cycles this long-lived and this many balances are past what the method settles.
[[noreturn]] void not_converged(double residual, std::int64_t iterations) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "its hits take the balance down as well as up, and its solver could not settle "
                  "those cycles (a residual of %.3g after %lld iterations).",
                  residual, static_cast<long long>(iterations));
    too_large_to_solve(text);
}

}  // namespace

namespace {

// The coarse copy's aggregates and band, from the chain's jumps alone.
struct CoarseShape {
    std::int64_t period = 1, size = 1, lower = 0, upper = 0;
    Eigen::Index n = 0;
};

CoarseShape coarse_shape(const Chain& c, std::int64_t most_up, std::int64_t most_down, std::int64_t moves) {
    CoarseShape shape;
    const double entries = std::clamp(static_cast<double>(moves), least_coarse_entries, most_coarse_entries);
    const std::int64_t n = static_cast<std::int64_t>(c.n);
    // The longest period whose residues the jumps mix with at most `mixing_weight` per
    // cycle (the weights of a cycle from the top, which plays every step).
    const std::int32_t most = c.played.empty() ? 0 : c.played.back();
    for (std::int64_t g = 2; g <= max_period && 4 * g <= n; ++g) {
        double mixing = 0;
        for (std::int32_t j = 0; j < most; ++j)
            if (c.jump[at(j)] % g != 0) mixing += c.weight[at(j)];
        if (mixing <= mixing_weight) shape.period = g;
    }
    const std::int64_t g = shape.period;
    // The least aggregates whose band fits (entries and the work of factoring it) the jumps
    // up to `up` and `down`.
    const auto fit = [&](std::int64_t up, std::int64_t down) {
        CoarseShape fitted = shape;
        for (fitted.size = least_aggregate;; fitted.size *= 2) {
            const std::int64_t span = fitted.size * g;
            fitted.n = static_cast<Eigen::Index>((n + span - 1) / span * g);
            fitted.lower = (down + span - 1) / span * g + g - 1;
            fitted.upper = (up / span + 1) * g + g - 1;
            const double nc = static_cast<double>(fitted.n);
            if ((nc * static_cast<double>(fitted.lower + fitted.upper + 1) <= entries &&
                 nc * static_cast<double>(fitted.lower) * static_cast<double>(fitted.upper) <= max_coarse_work) ||
                2 * span >= n)
                return fitted;
        }
    };
    shape = fit(most_up, most_down);
    // The rare far falls (a long progression's last steps, of a chance below what the sweeps
    // take in) can widen the band until the aggregates are too coarse to follow the walk's
    // usual jumps. Where a band of the other jumps alone allows smaller aggregates, it is
    // taken, and coarse_of() lands each farther move at the band's edge: its chance stays in
    // the copy, which must keep every move's weight (a copy that loses it leaks where the
    // walk does not, and misses the slowest mode), its place is only moved nearer. Only where
    // a climb is short: where every climb is long, the added smoothing steps take out what the
    // finer copy would (the same iterations), and two walks on 35 numbers that settle with
    // the coarser copy stalled with the finer.
    if (shape.size > least_aggregate && shortest_climb(c) < long_climb) {
        std::int64_t up = 0, down = 0;
        for (std::int32_t j = 0; j < most; ++j) {
            if (c.weight[at(j)] < least_smoothed_weight) continue;
            up = std::max(up, c.jump[at(j)]);
            down = std::max(down, -c.jump[at(j)]);
        }
        const CoarseShape finer = fit(up, down);
        if (finer.size < shape.size) shape = finer;
    }
    return shape;
}

// The coarse copy of A: one pass over the moves, a step at a time, each balance's aggregate
// looked up (a division a move was a tenth of a flat session's time). Every move is taken,
// however rare: the far falls of chance below 1e-6 that the sweeps leave out carry the walk's
// slowest mode (without them 0.1 / 10000 / 5000 / 8000 with 22 numbers took 53 iterations, not
// 40).
Coarse coarse_of(const Chain& c, const CoarseShape& shape) {
    Coarse coarse;
    coarse.size = shape.size;
    coarse.period = shape.period;
    coarse.factors = BandFactors(shape.n, shape.lower, shape.upper);
    BandFactors& a = coarse.factors;
    std::vector<std::int32_t> of(at(c.n));
    coarse.for_each(c.n, [&](Eigen::Index i, Eigen::Index k) {
        of[at(i)] = static_cast<std::int32_t>(k);
        a(k, k) += c.diagonal[at(i)];
    });
    const std::int32_t most = c.played.empty() ? 0 : c.played.back();
    // A flat progression's run of steps lands a balance's hits s grid steps apart, so on
    // runs of them in each aggregate: one entry a run (its chances' sum from their tail
    // sums) instead of one a move. Aggregates of one residue of a period are not runs of
    // balances, and take their moves one by one.
    std::vector<std::int32_t> moving;
    for (std::int32_t j = 0; j < most; ++j)
        if (c.jump[at(j)] != 0) moving.push_back(j);
    const auto run = coarse.period == 1 ? GeometricRun::of(c, false, moving) : std::nullopt;
    // A move past the band lands in the farthest aggregate of its residue within it
    // (coarse_shape()).
    const std::int64_t g = coarse.period, lower = shape.lower, upper = shape.upper;
    const auto in_band = [&](Eigen::Index k, Eigen::Index to) {
        if (to < k - lower) return to + (k - lower - to + g - 1) / g * g;
        if (to > k + upper) return to - (to - k - upper + g - 1) / g * g;
        return to;
    };
    for (const std::int32_t j : moving) {
        if (run && j >= run->first() && j < run->last()) continue;
        const std::int64_t d = c.jump[at(j)];
        const double w = c.weight[at(j)];
        const auto [first, last] = playing(c, j);
        for (Eigen::Index i = first; i < last; ++i) {
            const Eigen::Index k = of[at(i)];
            a(k, in_band(k, of[at(i + d)])) -= w;
        }
    }
    if (run) {
        const std::int32_t first = run->first();
        std::vector<double> tail(at(run->last() - first) + 1, 0.0);  // the chances of steps j.. of the run
        for (std::int32_t j = run->last(); j-- > first;) tail[at(j - first)] = tail[at(j - first + 1)] + run->weight(j);
        const std::int64_t s = run->spacing(), size = coarse.size;
        for (Eigen::Index i = 0; i < c.n; ++i) {
            const std::int32_t end = std::min(run->to(i), run->below_grid(i));
            const Eigen::Index k = of[at(i)];
            for (std::int32_t j = run->from(i); j < end;) {
                const std::int64_t m = i + run->jump(j), to = m / size;
                // Past the band's lower edge the rest of the run lands at the edge.
                const std::int32_t count =
                    to < k - lower ? end - j
                                   : static_cast<std::int32_t>(std::min<std::int64_t>(end - j, (m - to * size) / s + 1));
                a(k, in_band(k, to)) -= tail[at(j - first)] - tail[at(j - first + count)];
                j += count;
            }
        }
    }
    // The last aggregates of a residue can be empty.
    for (Eigen::Index k = 0; k < a.size(); ++k)
        if (a(k, k) == 0.0) a(k, k) = 1.0;
    if (!a.factor())
        throw OddsError(OddsError::Kind::arithmetic, "session_odds(): the coarse chain is singular");
    return coarse;
}

}  // namespace

SolvePlan plan_solve(const Chain& c, std::optional<Method> forced) {
    SolvePlan plan;
    const std::int32_t most = c.played.empty() ? 0 : c.played.back();  // M(i) grows with i
    for (std::int32_t j = 0; j < most; ++j) {
        plan.up = std::max(plan.up, c.jump[at(j)]);
        plan.down = std::max(plan.down, -c.jump[at(j)]);
    }
    plan.up = std::min<std::int64_t>(plan.up, c.n - 1);
    plan.down = std::min<std::int64_t>(plan.down, c.n - 1);
    bool cycles = false;
    for (std::int32_t j = 0; j < most; ++j) cycles = cycles || c.jump[at(j)] <= 0;
    const std::int64_t n = static_cast<std::int64_t>(c.n);
    std::int64_t moves_per_pass = 0;
    for (std::int32_t m : c.played) moves_per_pass += m;
    plan.moves = moves_per_pass;
    // Elimination: each row works from its lowest entry up to the diagonal, and the climbs
    // for every entry it eliminates.
    const std::int64_t deep = std::min(plan.down, n);
    const double rows_work = static_cast<double>(n) * static_cast<double>(deep) -
                             static_cast<double>(deep) * static_cast<double>(deep - 1) / 2;
    // Where the climbs reach past half the balances a row's climbs are cut by the top.
    const double climbs = static_cast<double>(std::min<std::int64_t>(plan.up, n / 2));
    const double moves = static_cast<double>(moves_per_pass) + static_cast<double>(n);
    const double elimination_seconds = rows_work * (climbs + 1) * elimination_per_climb +
                                       rows_work * elimination_per_entry + moves * elimination_per_move;
    // The iterative solver: its coarse copy (a pass over the moves, then its factors), then
    // iterations of both systems at once on two threads, and the true residual (a product
    // over every move) a few times each. With one smoothing step a side an iteration is two
    // of the preconditioner's solves (two smoothing steps, each two sweeps and a product with
    // one direction's moves, and a residual between them), priced as fourteen passes over
    // the moves it takes in (estimate / time 1.05 at the median of 53 sessions), forty over
    // vectors, and two solves with the coarse factors. The steps it leaves out are a product a solve,
    // those of a flat progression's run a recurrence (about a dozen passes over a vector).
    const CoarseShape shape = coarse_shape(c, plan.up, plan.down, moves_per_pass);
    const double coarse_entries = static_cast<double>(shape.n) * static_cast<double>(shape.lower + shape.upper + 1);
    // As TwoLevel takes them: a run among the falls swept as a recurrence (priced as passes
    // over the balances), the other steps below `least_smoothed_weight` left out (a run among
    // those a recurrence too), the rest one by one.
    double kept_moves = 0, left_out_moves = 0;
    bool floats = true;  // TwoLevel<float>: no run of steps taken as a recurrence
    {
        std::vector<std::int32_t> falls, left_out;
        std::vector<double> counts(at(most), 0.0);
        for (std::int32_t j = 0; j < most; ++j)
            if (c.jump[at(j)] < 0) falls.push_back(j);
        const auto swept = GeometricRun::span(c, falls);
        const auto in = [](const auto& run, std::int32_t j) { return run && j >= run->first && j < run->second; };
        for (std::int32_t j = 0; j < most; ++j) {
            if (c.jump[at(j)] == 0 || in(swept, j)) continue;
            const auto [first, last] = playing(c, j);
            counts[at(j)] = static_cast<double>(std::max<Eigen::Index>(0, last - first));
            if (c.weight[at(j)] < least_smoothed_weight) left_out.push_back(j);
            else kept_moves += counts[at(j)];
        }
        if (swept) kept_moves += GeometricRun::passes * static_cast<double>(n);
        const auto run = swept ? std::nullopt : GeometricRun::span(c, left_out);
        for (const std::int32_t j : left_out)
            if (!in(run, j)) left_out_moves += counts[at(j)];
        if (run) left_out_moves += GeometricRun::passes * static_cast<double>(n);
        floats = !swept && !run;
    }
    // The true residuals take the steps left out as the preconditioner does; the coarse copy
    // takes every move (a flat progression's run a few passes, for a chain past its moves).
    const double coarse_moves = c.past_moves ? kept_moves + left_out_moves + static_cast<double>(n) : moves;
    const double setup_seconds =
        (coarse_moves + residuals_per_system * (kept_moves + left_out_moves + static_cast<double>(n))) *
            iterative_per_move +
        static_cast<double>(shape.n) * static_cast<double>(shape.lower) * static_cast<double>(shape.upper) * coarse_per_product;
    // Each smoothing step past the first adds two sweeps and a product to each of the
    // preconditioner's two sides, and passes over the vectors, twice an iteration (priced as
    // measured).
    const double steps = smoothing_steps(c) - 1;
    const std::int64_t usual = steps > 0 ? usual_long_climb_iterations : usual_iterations;
    // In floats the preconditioner's passes take about half as long, and its A z is a true
    // product with every move, in doubles, with a few passes that scale and convert.
    const double per_iteration =
        (floats ? (14 + 5 * steps) / 2 * kept_moves + 2 * (kept_moves + left_out_moves) +
                      ((40 + 8 * steps) / 2 + 12) * static_cast<double>(n)
                : (14 + 5 * steps) * kept_moves + 2 * left_out_moves + (40 + 8 * steps) * static_cast<double>(n)) *
            iterative_per_move +
        2 * coarse_entries * coarse_per_entry;
    const auto iterative_seconds = [&](std::int64_t iterations) {
        return setup_seconds + static_cast<double>(iterations) / 2 * per_iteration;
    };
    // Elimination holds its upper factor, the band of the climbs, for every balance: past
    // `max_elimination_entries` it is no option. A late step's rare long climb can make that
    // gigabytes while the work stays small (few falls): 13,297 grid steps over 360,000
    // balances at 0.1 / 20000 / 20000 / 16000 with 13 numbers and 1, 1, 1, 2 would be 38 GB
    // for a plan of one second.
    plan.elimination_bytes = static_cast<double>(n) * static_cast<double>(plan.up + 1) * sizeof(double);
    plan.elimination_fits = plan.elimination_bytes <= max_elimination_entries * sizeof(double);
    // Its cap: the time above, and at most half of elimination's, which follows where
    // it does not settle (where elimination cannot follow, the time above alone).
    const bool elimination_follows = plan.elimination_fits && !c.past_moves;
    const double allowed =
        std::min(max_iterative_seconds, elimination_follows ? elimination_seconds / 2 : max_iterative_seconds) -
        setup_seconds;
    const std::int64_t capped = std::min<std::int64_t>(
        2 * 4 * static_cast<std::int64_t>(max_iterations),
        static_cast<std::int64_t>(std::max(0.0, 2 * allowed / per_iteration)));
    if (forced) {
        if (*forced == Method::one_pass && cycles)
            throw OddsError(OddsError::Kind::value, "session_chain(): this chain has cycles: one pass cannot solve it");
        if (*forced == Method::ladder && plan.up > 1)
            throw OddsError(OddsError::Kind::value, "session_chain(): this chain climbs more than one step: the ladder cannot solve it");
        plan.method = *forced;
    } else if (!cycles && !c.past_moves) {
        plan.method = Method::one_pass;
    } else if (plan.up <= 1 && !c.past_moves) {
        plan.method = Method::ladder;
    } else if (!elimination_follows) {
        // The iterative solver alone, with its whole cap; a session it cannot settle is
        // refused, and so is one whose cap leaves it too few iterations to try (the plan says
        // elimination, which the caller refuses at once for its memory or its moves).
        if (2 * capped >= usual) {
            plan.method = Method::iterative;
            plan.iterations = capped;
            plan.fallback = elimination_seconds;
        } else {
            plan.method = Method::elimination;
        }
    } else if (elimination_seconds > iterative_above && 2 * capped >= usual &&
               iterative_seconds(capped) < elimination_seconds) {
        // Elimination's time is known from its plan; the iterative solver's is not (how many
        // iterations a session needs shows only as they are made), so it is tried first only
        // with its work capped below elimination's, and elimination follows where it does not
        // settle.
        plan.method = Method::iterative;
        plan.iterations = capped;
        plan.fallback = elimination_seconds;
    } else {
        plan.method = Method::elimination;
    }
    switch (plan.method) {
        case Method::one_pass: plan.seconds = moves * one_pass_per_move; break;
        case Method::ladder: plan.seconds = moves * ladder_per_move; break;
        case Method::elimination: plan.seconds = elimination_seconds; break;
        case Method::iterative:
        case Method::plan_only:
            // A session it settles, as usual; the cap bounds one it does not.
            plan.seconds = iterative_seconds(plan.iterations ? std::min(plan.iterations, usual)
                                                             : 2 * 4 * static_cast<std::int64_t>(max_iterations));
            break;
    }
    return plan;
}

ChainSolver::ChainSolver(const Chain& chain, std::optional<Method> forced)
    : ChainSolver(chain, plan_solve(chain, forced)) {}

ChainSolver::ChainSolver(const Chain& chain, const SolvePlan& plan) : chain_(chain) {
    const Chain& c = chain_;
    method_ = plan.method;
    cap_ = plan.iterations / 2;
    up_ = plan.up;
    down_ = plan.down;
    const std::int64_t n = static_cast<std::int64_t>(c.n);
    if (method_ != Method::iterative) return;
    coarse_ = std::make_unique<CoarseCopy>();
    const CoarseShape shape = coarse_shape(c, up_, down_, plan.moves);
    if (2 * shape.size * shape.period <= n) coarse_->coarse = coarse_of(c, shape);
}

ChainSolver::~ChainSolver() = default;

Eigen::VectorXd ChainSolver::solve(bool transposed, const Eigen::VectorXd& b) const {
    const Chain& c = chain_;
    Eigen::VectorXd x(c.n);
    if (method_ == Method::one_pass) {
        climb(c, transposed, b.data(), x.data());
        return x;
    }
    if (method_ == Method::ladder) {
        const Ladder ladder(c, transposed);
        x = ladder.solve(b);
        // Refinement on the residual, summed wide, until it no longer matters (as below).
        for (int round = 0; round < 3; ++round) {
            const Eigen::VectorXd r = residual_of(c, transposed, x, b);
            const bool refine = transposed ? std::fabs(r.sum()) > 1e-15 * b.lpNorm<1>() ||
                                                 r.norm() > 1e-13 * b.norm()
                                           : r.norm() > 1e-13 * b.norm();
            if (!refine) break;
            x += ladder.solve(r);
        }
        return x;
    }
    if (method_ == Method::elimination) {
        x = eliminate(c, transposed, up_, b);
        // Over a long session rounding leaves a residual: refinement on it where it matters.
        // The visits (A^T) give the chances, whose sum moves with the residual's sum; the
        // spins (A) are held to 1e-9 against the visits. A correction needs only a few
        // digits: its factors are frozen once they settle to `correction_settle` (a small
        // part of the rows the exact ones take), and a full elimination follows only where
        // two such rounds leave the residual above the mark.
        for (int round = 0; round < 3; ++round) {
            const Eigen::VectorXd r = residual_of(c, transposed, x, b);
            const bool refine = transposed ? std::fabs(r.sum()) > refine_above * b.lpNorm<1>()
                                           : r.norm() > 1e-11 * b.norm();
            if (!refine) break;
            x += eliminate(c, transposed, up_, r, round < 2 ? correction_settle : 0.0);
        }
        return x;
    }

    // The rounds below, with either preconditioner.
    const auto iterate = [&](const auto& preconditioner) {
        Eigen::VectorXd r(c.n), step(c.n);
        x.setZero();
        // A few rounds of refinement on the true residual: BiCGSTAB's own residual drifts from
        // it in the last digits. After the first, a round is made only where the residual still
        // matters, and not after one that gained less than a digit (it has met the rounding of
        // the residual itself). Every round aims at the same residual, relative to b: a round
        // after the first starts from what the drift left (1e-11 where the first ended at 1e-13)
        // and needs a few digits, not the first's thirteen over again.
        std::int64_t left = cap_ > 0 ? cap_ : 4 * static_cast<std::int64_t>(max_iterations);
        double before = 0.0;
        for (int round = 0; round < 4 && left > 0; ++round) {
            preconditioner.apply_whole(x.data(), r.data());
            r = b - r;
            const double now = r.norm() / b.norm();
            if (round > 0 && (good_enough(transposed, r, b) || (now <= settled && now > before / 10))) break;
            before = now;
            const double aim = transposed ? visits_tolerance : spins_tolerance;
            const std::int64_t made = bicgstab(preconditioner, r, step, std::min<std::int64_t>(left, max_iterations),
                                               round == 0 ? aim : std::clamp(aim / now, aim, 0.1));
            if (!step.allFinite()) break;
            x += step;
            iterations_ += made;
            left -= std::max<std::int64_t>(1, made);
        }
        preconditioner.apply_whole(x.data(), r.data());
        r = b - r;
        const double residual = r.norm() / b.norm();
        if (!(residual <= settled)) not_converged(residual, iterations_);
        return x;
    };
    const Coarse* coarse = coarse_->coarse ? &*coarse_->coarse : nullptr;
    const TwoLevel<double> exact(c, coarse, transposed);
    if (exact.has_run()) return iterate(exact);
    return iterate(TwoLevel<float>(c, coarse, transposed));
}

}  // namespace odds
