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
//  - cycles where that work is large: first Eigen's BiCGSTAB on the matrix-free operator,
//    preconditioned by Eigen's SparseLU factors of A's band (the moves of up to a few
//    hundred grid steps), which leave the solver only the rare long falls, with its
//    iterations capped; elimination after it where it does not settle.

#include "chain.hpp"
#include "chain_ladder.hpp"
#include "compensated.hpp"

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace odds {
namespace {

constexpr double refine_above = 1e-13;  // the visits' residual sum, relative
// The relative residual BiCGSTAB aims at, the one accepted, and its iterations.
constexpr double tolerance = 1e-15;
constexpr double accepted = 1e-14;
// The residual at which the answer is taken (the figures' own checks follow in session.cpp:
// the chances add up to 1 and the two solves agree on the spins).
constexpr double settled = 1e-10;
constexpr int max_iterations = 300;
// Moves of one pass over the chain in the iterative method (it makes hundreds of passes),
// and its restart balances (past them its band is too narrow to settle long cycles).
constexpr std::int64_t max_iterative_moves = 5'000'000;
constexpr std::int64_t max_iterative_states = 300'000;
// The band preconditioner's factors: entries and the work of making them.
constexpr std::int64_t max_band_entries = 3'000'000;
constexpr std::int64_t max_band_work = 400'000'000;
// Where elimination would take longer than this, the plan tries the iterative solver first,
// allowed at most `max_iterative_work` moves in all (iterations times the moves and balances
// of a pass: about a second here) and an eighth of elimination's time, and not at all where
// that leaves it fewer than `least_iterations` iterations. Sessions it settles take tens of iterations; one it cannot settle is given
// up at the cap, the same for every run.
constexpr double iterative_above = 1.0;
constexpr std::int64_t max_iterative_work = 250'000'000;
constexpr std::int64_t least_iterations = 50;
constexpr std::int64_t usual_iterations = 30;
// Seconds per unit of work on one core here, measured (odds/README.md, "The method"):
// elimination per eliminated entry times the climbs, per eliminated entry, per move of a
// pass (the residuals and the figures); the iterative solver per move of an iteration and per
// entry of its band's factors; one pass and the ladder per move.
constexpr double elimination_per_climb = 6e-11;
constexpr double elimination_per_entry = 3.5e-9;
constexpr double elimination_per_move = 1.5e-8;
constexpr double iterative_per_move = 4e-9;
constexpr double band_per_entry = 5e-9;
constexpr double band_per_product = 2e-11;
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

// out = A x, or A^T x. A's diagonal holds the moves that restart in place.
void apply(const Chain& c, bool transposed, const double* x, double* out) {
    for (Eigen::Index i = 0; i < c.n; ++i) out[i] = c.diagonal[at(i)] * x[i];
    for (Eigen::Index i = 0; i < c.n; ++i) {
        if (transposed) {
            const double xi = x[i];
            moves(c, i, [&](std::int64_t, Eigen::Index to, double w) { out[to] -= w * xi; });
        } else {
            double total = 0;
            moves(c, i, [&](std::int64_t, Eigen::Index to, double w) { total += w * x[to]; });
            out[i] -= total;
        }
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
Eigen::VectorXd eliminate(const Chain& c, bool transposed, std::int64_t up, const Eigen::VectorXd& b) {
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
        if (repeat) {
            const double* before = &upper[at(r - 1) * width];
            for (std::size_t k = 0; k < width && repeat; ++k)
                repeat = u[k] == before[k];
            for (std::size_t k = 0; k < mult.size() && repeat; ++k)
                repeat = mult[k] == last_mult[k];
        }
        repeats = repeat ? repeats + 1 : 0;
        // Once every row that the next one reaches back to has repeated, the next row sees
        // exactly what this one saw and computes exactly the same: nothing is approximated.
        frozen = repeats > static_cast<int>(mult.size());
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

}  // namespace

// ---- the chain as a matrix-free operator for Eigen's iterative solvers ----

class ChainOperator;

}  // namespace odds

namespace Eigen::internal {
template <>
struct traits<odds::ChainOperator> : public traits<SparseMatrix<double>> {};
}  // namespace Eigen::internal

namespace odds {

class ChainOperator : public Eigen::EigenBase<ChainOperator> {
public:
    using Scalar = double;
    using RealScalar = double;
    using StorageIndex = int;
    enum { ColsAtCompileTime = Eigen::Dynamic, MaxColsAtCompileTime = Eigen::Dynamic, IsRowMajor = false };

    ChainOperator(const Chain& chain, bool transposed) : chain_(&chain), transposed_(transposed) {}
    Eigen::Index rows() const { return chain_->n; }
    Eigen::Index cols() const { return chain_->n; }

    template <typename Rhs>
    Eigen::Product<ChainOperator, Rhs, Eigen::AliasFreeProduct> operator*(
        const Eigen::MatrixBase<Rhs>& x) const {
        return Eigen::Product<ChainOperator, Rhs, Eigen::AliasFreeProduct>(*this, x.derived());
    }

    void apply_to(const double* x, double* out) const { apply(*chain_, transposed_, x, out); }

private:
    const Chain* chain_;
    bool transposed_;
};

using BandLU = Eigen::SparseLU<Eigen::SparseMatrix<double>, Eigen::NaturalOrdering<int>>;

// The LU factors of A's band as BiCGSTAB's preconditioner.
class BandPreconditioner {
public:
    using StorageIndex = int;
    enum { ColsAtCompileTime = Eigen::Dynamic, MaxColsAtCompileTime = Eigen::Dynamic };
    BandPreconditioner() = default;
    template <typename M>
    BandPreconditioner& analyzePattern(const M&) { return *this; }
    template <typename M>
    BandPreconditioner& factorize(const M&) { return *this; }
    template <typename M>
    BandPreconditioner& compute(const M&) { return *this; }
    void use(BandLU& lu, bool transposed) {
        lu_ = &lu;
        transposed_ = transposed;
    }
    template <typename Rhs>
    Eigen::VectorXd solve(const Rhs& b) const {
        const Eigen::VectorXd r = b;
        if (transposed_) return lu_->transpose().solve(r);
        return lu_->solve(r);
    }
    Eigen::ComputationInfo info() { return Eigen::Success; }

private:
    BandLU* lu_ = nullptr;  // transpose() is not const
    bool transposed_ = false;
};

}  // namespace odds

namespace Eigen::internal {
template <typename Rhs>
struct generic_product_impl<odds::ChainOperator, Rhs, SparseShape, DenseShape, GemvProduct>
    : generic_product_impl_base<odds::ChainOperator, Rhs,
                                generic_product_impl<odds::ChainOperator, Rhs>> {
    using Scalar = typename Product<odds::ChainOperator, Rhs>::Scalar;
    template <typename Dest>
    static void scaleAndAddTo(Dest& dst, const odds::ChainOperator& lhs, const Rhs& rhs,
                              const Scalar& alpha) {
        const VectorXd x = rhs;
        VectorXd y(x.size());
        lhs.apply_to(x.data(), y.data());
        dst += alpha * y;
    }
};
}  // namespace Eigen::internal

namespace odds {

struct ChainSolver::Band {
    BandLU lu;
};

namespace {

// A with only the moves of at most `up` grid steps up and `down` down: its LU factors in the
// natural order, without pivoting (A is an M-matrix), stay in the band.
Eigen::SparseMatrix<double> band_matrix(const Chain& c, std::int64_t up, std::int64_t down) {
    std::vector<Eigen::Triplet<double>> entries;
    for (Eigen::Index i = 0; i < c.n; ++i) {
        entries.emplace_back(i, i, c.diagonal[at(i)]);
        moves(c, i, [&](std::int64_t d, Eigen::Index to, double w) {
            if (d <= up && -d <= down) entries.emplace_back(i, to, -w);
        });
    }
    Eigen::SparseMatrix<double> a(c.n, c.n);
    a.setFromTriplets(entries.begin(), entries.end());
    return a;
}

// Cycles this long-lived and this many balances are past what the method settles.
[[noreturn]] void not_converged(double residual, std::int64_t iterations) {
    char text[480];
    std::snprintf(text, sizeof text,
                  "session_odds(): this session is too large to work out exactly: its hits take "
                  "the balance down as well as up, and its solver could not settle those cycles "
                  "(a residual of %.3g after %lld iterations). Try a larger base unit, or a "
                  "smaller goal and loss limit.",
                  residual, static_cast<long long>(iterations));
    throw OddsError(OddsError::Kind::too_large, text);
}

}  // namespace

namespace {

// The band the iterative solver's preconditioner factors: every climb that fits, then as
// many falls as fit.
std::pair<std::int64_t, std::int64_t> band_of(std::int64_t n, std::int64_t most_up, std::int64_t most_down) {
    const std::int64_t width = std::max<std::int64_t>(2, max_band_entries / std::max<std::int64_t>(1, n));
    const std::int64_t up = std::min(most_up, width / 2);
    std::int64_t down = std::min(most_down, width - up);
    if (up * down > max_band_work / std::max<std::int64_t>(1, n))
        down = std::max<std::int64_t>(1, max_band_work / std::max<std::int64_t>(1, n) / std::max<std::int64_t>(1, up));
    return {up, down};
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
    // The iterative solver: its band's factors, then iterations of a pass each.
    const auto [band_up, band_down] = band_of(n, plan.up, plan.down);
    const double band_seconds =
        static_cast<double>(n) * static_cast<double>(band_up + band_down + 1) * band_per_entry +
        static_cast<double>(n) * static_cast<double>(band_up) * static_cast<double>(band_down) * band_per_product;
    const bool iterative_fits = n <= max_iterative_states && moves_per_pass <= max_iterative_moves;
    const auto iterative_seconds = [&](std::int64_t iterations) {
        return band_seconds + static_cast<double>(iterations) * moves * iterative_per_move;
    };
    // Its cap: the work above, and at most an eighth of elimination's time, which follows
    // where it does not settle.
    const double per_iteration = moves * iterative_per_move;
    const std::int64_t capped = std::min<std::int64_t>(
        {2 * 4 * static_cast<std::int64_t>(max_iterations),
         max_iterative_work / std::max<std::int64_t>(1, moves_per_pass + n),
         static_cast<std::int64_t>(std::max(0.0, (elimination_seconds / 8 - band_seconds) / per_iteration))});
    if (forced) {
        if (*forced == Method::one_pass && cycles)
            throw OddsError(OddsError::Kind::value, "session_chain(): this chain has cycles: one pass cannot solve it");
        if (*forced == Method::ladder && plan.up > 1)
            throw OddsError(OddsError::Kind::value, "session_chain(): this chain climbs more than one step: the ladder cannot solve it");
        plan.method = *forced;
    } else if (!cycles) {
        plan.method = Method::one_pass;
    } else if (plan.up <= 1) {
        plan.method = Method::ladder;
    } else if (elimination_seconds > iterative_above && iterative_fits && capped >= least_iterations &&
               iterative_seconds(capped) < elimination_seconds) {
        // Elimination's time is known from its plan; the iterative solver's is not (it stalls
        // on sessions whose hits fall far with weight), so it is tried first only with its
        // work capped below elimination's, and elimination follows where it does not settle.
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
            plan.seconds = iterative_seconds(plan.iterations ? std::min(plan.iterations, usual_iterations)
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
    std::int64_t moves_per_pass = 0;
    for (std::int32_t m : c.played) moves_per_pass += m;
    if (n > max_iterative_states)
        throw OddsError(OddsError::Kind::too_large,
                        "session_odds(): this session is too large to work out exactly: its hits "
                        "take the balance down as well as up, over " + std::to_string(n) +
                        " balances (it follows such sessions over at most " +
                        std::to_string(max_iterative_states) + "). Try a larger base unit, or "
                        "a smaller goal and loss limit.");
    if (moves_per_pass > max_iterative_moves)
        throw OddsError(OddsError::Kind::too_large,
                        "session_odds(): this session is too large to work out exactly: its hits "
                        "take the balance down as well as up, in " + std::to_string(moves_per_pass) +
                        " different moves (it follows such sessions with at most " +
                        std::to_string(max_iterative_moves) + "). Try a larger base unit, or a "
                        "smaller goal and loss limit.");
    // The band preconditioner: every climb that fits, then as many falls as fit.
    const auto [up, down] = band_of(n, up_, down_);
    band_ = std::make_unique<Band>();
    band_->lu.setPivotThreshold(0.0);  // always the diagonal: no fill outside the band
    band_->lu.compute(band_matrix(c, up, down));
    if (band_->lu.info() != Eigen::Success)
        throw OddsError(OddsError::Kind::arithmetic, "session_odds(): the band of the chain is singular");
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
        // Over a long session rounding leaves a residual: refinement on it where it matters. The visits (A^T) give the chances, whose sum moves with the
        // residual's sum; the spins (A) are held to 1e-9 against the visits.
        for (int round = 0; round < 2; ++round) {
            const Eigen::VectorXd r = residual_of(c, transposed, x, b);
            const bool refine = transposed ? std::fabs(r.sum()) > refine_above * b.lpNorm<1>()
                                           : r.norm() > 1e-11 * b.norm();
            if (!refine) break;
            x += eliminate(c, transposed, up_, r);
        }
        return x;
    }

    ChainOperator op(c, transposed);
    Eigen::BiCGSTAB<ChainOperator, BandPreconditioner> solver;
    solver.setTolerance(tolerance);
    solver.compute(op);
    solver.preconditioner().use(band_->lu, transposed);
    Eigen::VectorXd r(c.n);
    x.setZero();
    // A few rounds of refinement on the true residual: BiCGSTAB's own residual drifts from
    // it in the last digits.
    std::int64_t left = cap_ > 0 ? cap_ : 4 * static_cast<std::int64_t>(max_iterations);
    for (int round = 0; round < 4 && left > 0; ++round) {
        apply(c, transposed, x.data(), r.data());
        r = b - r;
        if (r.norm() <= accepted * b.norm()) break;
        solver.setMaxIterations(static_cast<Eigen::Index>(std::min<std::int64_t>(left, max_iterations)));
        x += solver.solve(r);
        iterations_ += static_cast<std::int64_t>(solver.iterations());
        left -= std::max<std::int64_t>(1, static_cast<std::int64_t>(solver.iterations()));
    }
    apply(c, transposed, x.data(), r.data());
    r = b - r;
    const double residual = r.norm() / b.norm();
    if (!(residual <= settled)) not_converged(residual, iterations_);
    return x;
}

}  // namespace odds
