// The chain solved as a ladder: where no hit climbs more than one grid step, Gaussian
// elimination of A = I - P in the natural order keeps a bidiagonal upper factor (the pivot
// and the climb, which no elimination touches), and the lower factor has a closed form.
//
// Row i of A has the pivot's entry d_i, the climb -a_i at i + 1 and the falls -w at i - d.
// Eliminating the falls of row i one column at a time, the entry carried from column c to
// c + 1 is multiplied by b_c = a_c / p_c (p_c the pivot of row c): b_c is the chance of
// climbing from c to c + 1 before the session ends, when the states above c are cut off. So
//   p_i = d_i - sum over falls of w * rho(i - d, i),   rho(j, k) = b_j b_(j+1) ... b_(k-1),
// and the multiplier of column c in row i is -sum over falls with i - d <= c of
// w * rho(i - d, c) / p_c. Forward substitution then needs, per fall, the window sum
//   E(j, i) = sum over c in [j, i) of rho(j, c) t_c,   t_c = y_c / p_c,
// and back substitution is one pass of the bidiagonal factor. Every product rho is a chance
// below 1 that decays along the window, so each window is summed only while its weights
// matter (below 1e-60 of its first they cannot move a double), from products kept per
// block of indices over which they fall by at most 1e-12: nothing underflows, and window sums
// come from differences of prefix sums inside one block, carried wide, so no digit is lost
// to the prefix before the window. The work is the states times the falls of a row times the
// few blocks a window reaches, instead of the states times the longest fall.
//
// A^T has the same shape with the states in reverse order: its row of state k holds the
// climb into k from k - 1 (after k, in reverse order) and the falls into k from k + d
// (before it). So one routine solves both.

#include "chain_ladder.hpp"

#include "compensated.hpp"

#include <algorithm>
#include <cmath>

namespace odds {
namespace {

constexpr double block_fall = 1e-12;   // a block ends once its product falls below this
constexpr double negligible = 1e-60;   // window weights below this are left out

std::size_t at(std::int64_t i) { return static_cast<std::size_t>(i); }

}  // namespace

Ladder::Ladder(const Chain& chain, bool transposed) : c_(chain), transposed_(transposed) {
    const std::int64_t n = static_cast<std::int64_t>(c_.n);
    // The climb weight of each state (the hits of jump +1 it plays) and, per step, nothing
    // else: the falls are read from the chain as rows are met.
    climb_.assign(at(n), 0.0);
    std::vector<double> ones(c_.gain.size() + 1, 0.0);
    for (std::size_t s = 0; s < c_.gain.size(); ++s)
        ones[s + 1] = ones[s] + (c_.jump[s] == 1 ? c_.weight[s] : 0.0);
    for (std::int64_t i = 0; i + 1 < n; ++i) climb_[at(i)] = ones[at(c_.played[at(i)])];
    for (std::size_t s = 0; s < c_.gain.size(); ++s)
        if (c_.jump[s] < 0) falls_.push_back(s);
    factor();
}

// Row r (in this system's order): its diagonal, its climb to r + 1, and each fall (d, w).
double Ladder::diagonal(std::int64_t r) const {
    return c_.diagonal[at(transposed_ ? static_cast<std::int64_t>(c_.n) - 1 - r : r)];
}

double Ladder::up(std::int64_t r) const {
    const std::int64_t n = static_cast<std::int64_t>(c_.n);
    if (r + 1 >= n) return 0.0;
    return transposed_ ? climb_[at(n - 2 - r)] : climb_[at(r)];
}

template <class Each>
void Ladder::each_fall(std::int64_t r, Each&& each) const {
    const std::int64_t n = static_cast<std::int64_t>(c_.n);
    if (!transposed_) {
        const std::int32_t played = c_.played[at(r)];
        for (std::size_t s : falls_) {
            if (static_cast<std::int32_t>(s) >= played) break;
            const std::int64_t d = -c_.jump[s];
            if (r - d >= 0) each(d, c_.weight[s]);
        }
    } else {
        const std::int64_t k = n - 1 - r;  // the state of this row
        for (std::size_t s : falls_) {
            const std::int64_t d = -c_.jump[s];
            const std::int64_t from = k + d;
            if (from <= n - 1 && static_cast<std::int32_t>(s) < c_.played[at(from)]) each(d, c_.weight[s]);
        }
    }
}

// rho(j, k) for j <= k, or 0 where it is negligible.
double Ladder::rho(std::int64_t j, std::int64_t k) const {
    if (j >= k) return 1.0;
    std::size_t b = at(block_[at(j)]);
    const std::size_t last = at(block_[at(k)]);
    if (b == last) return within_[at(k)] / within_[at(j)];
    double product = whole_[b] / within_[at(j)];
    for (++b; b < last; ++b) {
        product *= whole_[b];
        if (!(product > negligible)) return 0.0;
    }
    return product * within_[at(k)];
}

void Ladder::factor() {
    const std::int64_t n = static_cast<std::int64_t>(c_.n);
    pivot_.assign(at(n), 0.0);
    within_.assign(at(n), 1.0);
    block_.assign(at(n), 0);
    start_.clear();
    whole_.clear();
    start_.push_back(0);
    double product = 1.0;  // of the climbs' chances from the current block's start
    for (std::int64_t r = 0; r < n; ++r) {
        block_[at(r)] = static_cast<std::int32_t>(start_.size() - 1);
        within_[at(r)] = product;
        Wide p = diagonal(r);
        each_fall(r, [&](std::int64_t d, double w) { p.add_product(-w, rho(r - d, r)); });
        pivot_[at(r)] = p.value();
        if (!(pivot_[at(r)] > 0.0))
            throw OddsError(OddsError::Kind::arithmetic, "session_odds(): the ladder met a pivot that is not positive");
        const double b = up(r) / pivot_[at(r)];
        product *= b;
        if (!(product >= block_fall) && r + 1 < n) {  // the next index opens a block
            whole_.push_back(product);
            start_.push_back(r + 1);
            product = 1.0;
        }
    }
    whole_.push_back(product);
}

Eigen::VectorXd Ladder::solve(const Eigen::VectorXd& rhs) const {
    const std::int64_t n = static_cast<std::int64_t>(c_.n);
    const auto in = [&](std::int64_t r) { return rhs[transposed_ ? n - 1 - r : r]; };
    std::vector<double> y(at(n)), t(at(n));
    // Within each block, the sum of within * t over its indices before r; the whole sum of
    // each block that has ended.
    std::vector<Wide> prefix(at(n) + 1), ended(start_.size());
    const auto block_end = [&](std::size_t blk) {
        return blk + 1 < start_.size() ? start_[blk + 1] : n;
    };
    // The sum of block blk from index `from` (in it) up to `end` (at most its end).
    const auto part = [&](std::size_t blk, std::int64_t from, std::int64_t end) {
        return (end == block_end(blk) ? ended[blk] : prefix[at(end)]) - prefix[at(from)];
    };
    // E(j, r): the window from j up to r - 1, block by block while its weights matter.
    const auto window = [&](std::int64_t j, std::int64_t r) {
        std::size_t b = at(block_[at(j)]);
        const std::size_t last = at(block_[at(r - 1)]);
        Wide total = part(b, j, std::min(r, block_end(b))).divided_by(within_[at(j)]);
        double weight = whole_[b] / within_[at(j)];  // rho(j, start of the next block)
        for (++b; b <= last && weight > negligible; ++b) {
            total.add_product(weight, part(b, start_[b], std::min(r, block_end(b))));
            weight *= whole_[b];
        }
        return total.value();
    };
    for (std::int64_t r = 0; r < n; ++r) {
        const std::size_t b = at(block_[at(r)]);
        if (start_[b] == r) {  // a block begins: the one before it has ended
            if (b > 0) ended[b - 1] = prefix[at(r)];
            prefix[at(r)] = Wide{};
        }
        Wide sum = in(r);
        each_fall(r, [&](std::int64_t d, double w) { sum.add_product(w, window(r - d, r)); });
        y[at(r)] = sum.value();
        t[at(r)] = y[at(r)] / pivot_[at(r)];
        prefix[at(r) + 1] = prefix[at(r)];
        prefix[at(r) + 1].add_product(within_[at(r)], t[at(r)]);
    }
    ended.back() = prefix[at(n)];
    Eigen::VectorXd x(c_.n);
    double next = 0.0;
    for (std::int64_t r = n - 1; r >= 0; --r) {
        next = (y[at(r)] + up(r) * next) / pivot_[at(r)];
        x[transposed_ ? n - 1 - r : r] = next;
    }
    return x;
}

}  // namespace odds
