// The numerical core of the session odds on its own, without the interpreter: it is built from
// odds/chain_*.cpp and odds/session_summary.cpp alone. Prints one line per check and exits 1
// if any fails.
#include "chain.hpp"
#include "geometric_run.hpp"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok" : "FAILED", what.c_str());
    if (!ok) ++failures;
}

// A session of `count` numbers between its amounts in cents, its stop tests those amounts as
// live play's floats; the steps are the caller's.
odds::SessionInput session(std::int64_t start, std::int64_t goal, std::int64_t loss, int count) {
    odds::SessionInput in;
    in.start = start;
    in.goal = goal;
    in.loss = loss;
    in.floor_value = static_cast<double>(start - loss) / 100.0;
    in.target_value = static_cast<double>(start + goal) / 100.0;
    in.numbers = count;
    return in;
}

// Base unit 1, the Fibonacci progression: stakes of 1, 1, 2, 3, 5, ... per number.
odds::SessionInput fibonacci(std::int64_t start, std::int64_t goal, std::int64_t loss, int count) {
    odds::SessionInput in = session(start, goal, loss, count);
    std::int64_t a = 1, b = 1;
    for (int j = 0; j < 40; ++j) {
        in.totals.push_back(100 * a * count);
        in.payouts.push_back(3600 * a);
        const std::int64_t next = a + b;
        a = b;
        b = next;
    }
    return in;
}

// Flat stakes of 0.1 on `count` numbers, repeated: a cycle plays as many steps as the
// balance covers.
odds::SessionInput flat(std::int64_t start, std::int64_t goal, std::int64_t loss, int count) {
    odds::SessionInput in = session(start, goal, loss, count);
    in.totals = {10 * count};
    in.payouts = {360};
    in.repeats_last = true;
    return in;
}

// The run of a flat progression's late steps against its moves summed one by one.
void check_geometric_run(int count) {
    const odds::Chain c = odds::build_chain(flat(50000, 10000, 40000, count));
    std::vector<std::int32_t> steps;
    for (std::int32_t j = 20; j < c.played.back(); ++j) steps.push_back(j);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(c.n));
    for (double& v : x) v = uniform(random);
    for (bool transposed : {false, true}) {
        const std::string name = std::to_string(count) + " numbers, flat, " + (transposed ? "A^T" : "A");
        const auto run = odds::GeometricRun::of(c, transposed, steps);
        if (!run) {
            check(false, name + ": the late steps make a run");
            continue;
        }
        std::vector<double> expected(x.size(), 0.0), got(x.size(), 0.0);
        for (Eigen::Index i = 0; i < c.n; ++i)
            for (std::int32_t j = run->first(); j < std::min(run->last(), c.played[static_cast<std::size_t>(i)]); ++j) {
                const Eigen::Index to = i + c.jump[static_cast<std::size_t>(j)];
                if (to < 0 || to >= c.n) continue;
                const double w = c.weight[static_cast<std::size_t>(j)];
                if (transposed) expected[static_cast<std::size_t>(to)] += w * x[static_cast<std::size_t>(i)];
                else expected[static_cast<std::size_t>(i)] += w * x[static_cast<std::size_t>(to)];
            }
        Eigen::VectorXd scratch;
        run->subtract(x.data(), got.data(), scratch);
        double worst = 0, largest = 0;
        for (std::size_t k = 0; k < x.size(); ++k) {
            worst = std::max(worst, std::fabs(got[k] + expected[k]));
            largest = std::max(largest, std::fabs(expected[k]));
        }
        check(run->last() - run->first() > 50 && largest > 0 && worst <= 1e-14 * largest,
              name + ": the run's recurrence gives its moves' product");
        // As a sweep takes it: the recurrence extended balance by balance (upwards for A,
        // downwards for A^T), each balance's sum read from it.
        std::vector<double> h(x.size(), 0.0);
        if (transposed)
            for (Eigen::Index m = c.n; m-- > 0;) run->extend(x.data(), h.data(), m);
        else
            for (Eigen::Index m = 0; m < c.n; ++m) run->extend(x.data(), h.data(), m);
        worst = 0;
        for (std::size_t k = 0; k < x.size(); ++k)
            worst = std::max(worst, std::fabs(run->at_balance(static_cast<Eigen::Index>(k), h.data()) - expected[k]));
        check(worst <= 1e-14 * largest, name + ": the run's sums balance by balance give its moves' product");
        if (transposed) continue;
        // The figures' sum over the same moves, each hit weighted by its spins.
        std::vector<double> weighted(x.size(), 0.0);
        for (Eigen::Index i = 0; i < c.n; ++i)
            for (std::int32_t j = run->first(); j < std::min(run->last(), c.played[static_cast<std::size_t>(i)]); ++j) {
                const Eigen::Index to = i + c.jump[static_cast<std::size_t>(j)];
                if (to >= 0 && to < c.n)
                    weighted[static_cast<std::size_t>(i)] +=
                        c.weight[static_cast<std::size_t>(j)] * (j + 1) * x[static_cast<std::size_t>(to)];
            }
        Eigen::VectorXd by_run;
        run->spin_weighted(x.data(), by_run);
        worst = largest = 0;
        for (std::size_t k = 0; k < x.size(); ++k) {
            worst = std::max(worst, std::fabs(by_run[static_cast<Eigen::Index>(k)] - weighted[k]));
            largest = std::max(largest, std::fabs(weighted[k]));
        }
        check(largest > 0 && worst <= 1e-13 * largest, name + ": the run's recurrence gives its hits' spins");
    }
}

}  // namespace

int main() {
    for (int count : {1, 13}) check_geometric_run(count);
    for (int count : {13, 18, 30}) {
        const odds::SessionFigures f = odds::session_figures(fibonacci(50000, 10000, 40000, count));
        const std::string name = std::to_string(count) + " numbers, 500 / 100 / 400";
        check(std::fabs(f.goal + f.loss_stop + f.limit_stop - 1.0) < 1e-12, name + ": the stops add up to 1");
        check(std::fabs(f.won + f.lost + f.tied + f.table_limit - 1.0) < 1e-12, name + ": the outcomes add up to 1");
        // Whole cents: every hit pays exactly 36 stakes, so the house keeps 1/37 of all staked.
        check(std::fabs(f.result + f.staked / 37.0) < 1e-7, name + ": the house keeps 1/37 of the stakes");
        check(f.goal > 0.3 && f.goal < 0.9, name + ": the goal is neither sure nor hopeless");
    }
    // The solvers agree with each other on a session with cycles.
    odds::SessionInput in = fibonacci(50000, 10000, 40000, 30);
    in.method = odds::Method::elimination;
    const double by_elimination = odds::session_figures(in).goal;
    in.method = odds::Method::ladder;
    const double by_ladder = odds::session_figures(in).goal;
    check(std::fabs(by_elimination - by_ladder) < 1e-12, "elimination and the ladder agree");
    // Too large: the core's own error, before anything is stored.
    try {
        odds::session_figures(fibonacci(100'000, 200'000'000'000, 100'000, 13));
        check(false, "a huge goal is refused");
    } catch (const odds::OddsError& e) {
        check(e.kind == odds::OddsError::Kind::too_large, std::string("a huge goal is refused: ") + e.what());
    }
    return failures ? 1 : 0;
}
