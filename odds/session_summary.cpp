// The figures of a whole live session from its chain: which stop test ends it, the chance of
// every final balance, the spins and the total staked.
//
// Two systems are solved: the expected spins from every restart balance (backward) and the
// expected visits of every restart balance from the start (forward, the transposed system).
// Every figure is then a sum over the visits of what one cycle from that balance contributes;
// the two give the expected spins twice, which checks them against each other.

#include "chain.hpp"
#include "compensated.hpp"
#include "geometric_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <limits>
#include <optional>
#include <string>

namespace odds {
namespace {

// Figures below this chance are left out of the distribution.
constexpr double shown_chance = 1e-15;
// A session whose plan expects more work than this many seconds is refused before the work.
constexpr double max_seconds = 10.0;

struct Mass {
    std::int64_t balance;
    double chance;
};

// "14": seconds as the refusals show them, rounded up.
std::string whole_seconds(double seconds) { return std::to_string(static_cast<long long>(std::ceil(seconds))); }

// A session elimination would need more memory for than it may take, and the iterative
// solver could not settle (or had too little of its time to try).
[[noreturn]] void too_much_memory(const Chain& c, const SolvePlan& plan) {
    too_large_to_solve("its hits take the balance down as well as up, and its " +
                       with_thousands(static_cast<std::int64_t>(c.n)) + " balances would need about " +
                       with_thousands(static_cast<std::int64_t>(std::ceil(plan.elimination_bytes / 1e6))) +
                       " MB to solve (at most 128 MB are taken).");
}

std::string shown(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// The ends a session can reach, found along paths of its chain: each end named here can
// happen, and the goal is named exactly when it can (the stops may be missed: the paths are
// not all followed). A chance of such an end that comes out as 0, or of another end as 1, is
// one the doubles cannot tell from 0 or 1: a goal the walk almost never climbs to (35 numbers
// and a goal of 1,000 at 0.1: 3.8e-191).
struct Ends {
    bool goal = false, loss = false, limit = false;
    bool no_limit = false;  // no table limit: its stop cannot happen
};

// Whether a cycle from state i that misses all the mi steps it plays is stopped by the table
// limit (the tests after its last miss and before the next spin pass, and that spin is over
// the limit); else by the loss floor (or a chance too small to go on, counted with it).
bool stops_by_limit(const Chain& c, Eigen::Index i, std::size_t mi) {
    const std::int64_t b = c.balance(i);
    return static_cast<std::int64_t>(mi) == c.limit_step && (mi == 0 || b - c.cumulative[mi] >= c.floor_below) &&
           b - c.cumulative[mi + 1] >= c.least_after[mi];
}

Ends possible_ends(const Chain& c) {
    Ends ends;
    ends.no_limit = c.limit_step < 0;
    // How a cycle from state i that misses every step it plays ends, if it can miss them all.
    const auto stop_of = [&](Eigen::Index i) {
        const std::size_t mi = static_cast<std::size_t>(c.played[static_cast<std::size_t>(i)]);
        if (c.reach[mi] > 0) (stops_by_limit(c, i, mi) ? ends.limit : ends.loss) = true;
    };
    stop_of(c.start_index);
    // A cycle plays at least the steps of any lower balance's (M grows with i), so a hit that
    // climbs, playable at the start, is playable above it: hits of it alone climb past the top.
    // Without one the balance never rises above the start, where no climbing hit is played.
    const std::size_t at_start = static_cast<std::size_t>(c.played[static_cast<std::size_t>(c.start_index)]);
    std::int64_t climb = 0;
    for (std::size_t s = 0; s < at_start; ++s)
        if (c.jump[s] > 0 && c.weight[s] > 0 && (climb == 0 || c.jump[s] < climb)) climb = c.jump[s];
    if (climb == 0) return ends;
    ends.goal = true;
    for (Eigen::Index i = c.start_index + climb; i <= c.top(); i += climb) stop_of(i);
    return ends;
}

}  // namespace

SessionFigures session_figures(const SessionInput& in) {
    SessionFigures f;
    Wide goal_chance, loss_chance, limit_chance, spins, spins_square, staked;
    std::vector<Mass> masses;
    std::int64_t target = 0, floor_below = 0;
    std::optional<Ends> ends;  // none where the first pass stops: one end, exactly

    const Stop first = first_stop(in);
    if (first != Stop::none) {
        (first == Stop::loss ? loss_chance : first == Stop::goal ? goal_chance : limit_chance) = 1.0;
        masses.push_back({in.start, 1.0});
        // The outcome of a session that never spins: its start against the same float tests.
        const double at_start = static_cast<double>(in.start) / 100.0;
        target = at_start >= in.target_value ? in.start : in.start + 1;
        floor_below = at_start < in.floor_value ? in.start + 1 : in.start;
    } else {
        const Chain c = build_chain(in);
        ends = possible_ends(c);
        target = c.target;
        floor_below = c.floor_below;
        const std::size_t steps = c.gain.size();

        // Per cycle from a state playing m steps: expected spins, their square, stakes.
        std::vector<double> spins_prefix(steps + 1, 0.0), hit_square(steps + 1, 0.0),
            staked_prefix(steps + 1, 0.0);
        for (std::size_t s = 0; s < steps; ++s) {
            const double length = static_cast<double>(s + 1);
            spins_prefix[s + 1] = spins_prefix[s] + c.reach[s];
            hit_square[s + 1] = hit_square[s] + c.weight[s] * length * length;
            staked_prefix[s + 1] =
                staked_prefix[s] + c.reach[s] * static_cast<double>(c.cumulative[s + 1] - c.cumulative[s]);
        }

        SolvePlan plan = plan_solve(c, in.method);
        if (in.iteration_cap > 0 && plan.method == Method::iterative) plan.iterations = in.iteration_cap;
        f.estimate = plan.seconds;
        if (c.past_moves && plan.method != Method::iterative && !in.method)
            throw OddsError(OddsError::Kind::too_large, c.refusal);
        if (plan.seconds > max_seconds && !in.method)
            too_large_to_solve("its " + with_thousands(static_cast<std::int64_t>(c.n)) +
                               " balances and their moves would take about " + whole_seconds(plan.seconds) +
                               " s (at most " + whole_seconds(max_seconds) + " s are spent).");
        if (plan.method == Method::elimination && !plan.elimination_fits && !in.method) too_much_memory(c, plan);

        // One attempt by `use`: the figures from scratch, with their checks.
        const auto attempt = [&](const SolvePlan& use) {
            goal_chance = loss_chance = limit_chance = spins = spins_square = staked = Wide();
            masses.clear();
            Eigen::VectorXd per_cycle(c.n);
            for (Eigen::Index i = 0; i < c.n; ++i)
                per_cycle[i] = spins_prefix[static_cast<std::size_t>(c.played[static_cast<std::size_t>(i)])];
            ChainSolver solver(c, use);
            f.method = solver.method();
            Eigen::VectorXd from_start = Eigen::VectorXd::Zero(c.n);
            from_start[c.start_index] = 1.0;
            // The two systems are independent: the visits are solved on a thread of their own.
            Eigen::VectorXd expected_spins, visits;
            if (c.n > 1000) {
                auto forward = std::async(std::launch::async, [&] { return solver.solve(true, from_start); });
                expected_spins = solver.solve(false, per_cycle);
                visits = forward.get();
            } else {
                expected_spins = solver.solve(false, per_cycle);
                visits = solver.solve(true, from_start);
            }

            // A flat progression's run of steps (geometric chances, evenly spaced jumps): the
            // spins' second moment over the hits that land in the grid is one recurrence
            // (GeometricRun::spin_weighted); its other hits are taken one by one below.
            const auto run = GeometricRun::of(c, false, moving_steps(c));
            Eigen::VectorXd run_square;
            if (run) run->spin_weighted(expected_spins.data(), run_square);
            masses.reserve(static_cast<std::size_t>(c.n));
            for (Eigen::Index i = 0; i < c.n; ++i) {
                const double v = visits[i];
                const std::size_t mi = static_cast<std::size_t>(c.played[static_cast<std::size_t>(i)]);
                const std::int64_t b = c.balance(i);
                spins.add_product(v, spins_prefix[mi]);
                staked.add_product(v, staked_prefix[mi]);
                double square = hit_square[mi] + c.reach[mi] * static_cast<double>(mi) * static_cast<double>(mi);
                const auto hit = [&](std::size_t s) {
                    const Eigen::Index to = i + c.jump[s];
                    if (to > c.top()) {
                        goal_chance.add_product(v, c.weight[s]);
                        masses.push_back({b + c.gain[s], v * c.weight[s]});
                    } else if (to < 0) {  // a hit that pays nothing, on the floor
                        loss_chance.add_product(v, c.weight[s]);
                        masses.push_back({b + c.gain[s], v * c.weight[s]});
                    } else {
                        square += 2.0 * c.weight[s] * static_cast<double>(s + 1) * expected_spins[to];
                    }
                };
                if (!run) {
                    for (std::size_t s = 0; s < mi; ++s) hit(s);
                } else {
                    // Before the run, the run's steps whose hit leaves the grid (above its
                    // top, then below its floor), after the run; the rest is the run's sum.
                    const std::size_t run_first = static_cast<std::size_t>(run->first()),
                                      run_last = static_cast<std::size_t>(run->last());
                    const std::size_t from = static_cast<std::size_t>(run->from(i)),
                                      to = static_cast<std::size_t>(run->to(i)),
                                      below = static_cast<std::size_t>(run->below_grid(i));
                    for (std::size_t s = 0; s < std::min(mi, run_first); ++s) hit(s);
                    for (std::size_t s = run_first; s < std::min(from, mi); ++s) hit(s);
                    for (std::size_t s = std::max(below, from); s < to; ++s) hit(s);
                    for (std::size_t s = run_last; s < mi; ++s) hit(s);
                    square += 2.0 * run_square[i];
                }
                spins_square.add_product(v, square);
                // The cycle stops before step mi, by the limit or the loss floor.
                const double stop = v * c.reach[mi];
                (stops_by_limit(c, i, mi) ? limit_chance : loss_chance).add_product(v, c.reach[mi]);
                masses.push_back({b - c.cumulative[mi], stop});
            }
            // The chances must add up to 1; past rounding, the solve went wrong.
            const double total = (goal_chance + loss_chance + limit_chance).value();
            if (!(std::fabs(total - 1.0) <= 1e-9))
                throw OddsError(OddsError::Kind::arithmetic,
                                "session_odds(): the chances of the stop tests add up to " +
                                    shown(total) + ", not 1");
            // The backward solve gives the same expected spins from the start: a check on both.
            const double backward = expected_spins[c.start_index];
            const double forward = spins.value();
            if (std::fabs(backward - forward) > 1e-9 * std::max(1.0, forward))
                throw OddsError(OddsError::Kind::arithmetic,
                                "session_odds(): the two solves disagree on the expected spins (" +
                                    shown(backward - forward) + ")");
            f.iterations = solver.iterations();
        };
        if (plan.method == Method::iterative && !in.method) {
            // Tried first with its work capped: where it does not settle, or its figures fail
            // their checks, elimination follows if its plan allows, else a plain refusal.
            try {
                attempt(plan);
            } catch (const OddsError& e) {
                if (e.kind == OddsError::Kind::value) throw;
                if (c.past_moves) throw OddsError(OddsError::Kind::too_large, c.refusal);
                if (!(plan.fallback <= max_seconds))
                    too_large_to_solve("its hits take the balance down as well as up, and its " +
                                       with_thousands(static_cast<std::int64_t>(c.n)) + " balances would take about " +
                                       whole_seconds(plan.fallback) + " s to solve (at most " +
                                       whole_seconds(max_seconds) + " s are spent).");
                if (!plan.elimination_fits) too_much_memory(c, plan);
                SolvePlan elimination = plan;
                elimination.method = Method::elimination;
                elimination.iterations = 0;
                attempt(elimination);
            }
        } else {
            attempt(plan);
        }
        f.states = static_cast<std::int64_t>(c.n);
    }

    std::sort(masses.begin(), masses.end(),
              [](const Mass& a, const Mass& b) { return a.balance < b.balance; });
    std::vector<Mass> merged;
    for (const Mass& mass : masses) {
        if (!merged.empty() && merged.back().balance == mass.balance)
            merged.back().chance += mass.chance;
        else
            merged.push_back(mass);
    }

    // Outcomes as the results record classifies the final balance (its float tests, read in
    // cents as the chain reads them), the mean result, the quantiles: over every final
    // balance, however unlikely.
    Wide won, lost, tied, table_limit, result;
    for (const Mass& mass : merged) {
        if (mass.balance >= target)
            won += mass.chance;
        else if (mass.balance < floor_below)
            lost += mass.chance;
        else if (mass.balance == in.start)
            tied += mass.chance;
        else
            table_limit += mass.chance;
        result.add_product(static_cast<double>(mass.balance - in.start), mass.chance);
    }
    f.quantiles.fill(merged.back().balance);
    {
        Wide cumulative;
        std::size_t level = 0;
        for (const Mass& mass : merged) {
            cumulative += mass.chance;
            while (level < quantile_levels.size() &&
                   cumulative.value() >= quantile_levels[level] - 1e-12)
                f.quantiles[level++] = mass.balance;
            if (level == quantile_levels.size()) break;
        }
    }
    for (const Mass& mass : merged) {
        if (!(mass.chance > shown_chance)) continue;
        f.balances.push_back(mass.balance);
        f.chances.push_back(mass.chance);
    }
    // Chances clamped to [0, 1] after the checks: their rounding can pass 1 by an ulp or two.
    const auto chance = [](const Wide& x) { return std::clamp(x.value(), 0.0, 1.0); };
    f.goal = chance(goal_chance);
    f.loss_stop = chance(loss_chance);
    f.limit_stop = chance(limit_chance);
    f.won = chance(won);
    f.lost = chance(lost);
    f.tied = chance(tied);
    f.table_limit = chance(table_limit);
    f.result = result.value();
    f.spins = spins.value();
    f.spins_sd = std::sqrt(std::max(0.0, (spins_square - spins.times(spins.value())).value()));
    f.staked = staked.value();
    for (double& ch : f.chances) ch = std::clamp(ch, 0.0, 1.0);
    if (ends) {
        // Never 0 for an end that can happen, nor 1 beside another that can: the least
        // positive double and the one below 1, so that no reader shows 0.00% or 100.00% of it.
        const auto inside = [](double& x, bool can, bool other) {
            if (can && x == 0.0) x = std::numeric_limits<double>::denorm_min();
            if (other && x == 1.0) x = std::nextafter(1.0, 0.0);
        };
        inside(f.goal, ends->goal, ends->loss || ends->limit);
        inside(f.loss_stop, ends->loss, ends->goal || ends->limit);
        inside(f.limit_stop, ends->limit, ends->goal || ends->loss);
        // And exactly 0 and 1 where no other end can happen (the solve's rounding aside).
        if (!ends->goal) f.goal = 0.0;
        if (!ends->goal && ends->no_limit) f.loss_stop = 1.0;
    }
    return f;
}

SessionFigures session_plan(const SessionInput& in) {
    SessionFigures f;
    if (first_stop(in) != Stop::none) return f;
    const Chain c = build_chain(in);
    const SolvePlan plan = plan_solve(c, in.method);
    f.states = static_cast<std::int64_t>(c.n);
    f.method = plan.method;
    // A session refused for the memory elimination would take, or for more moves than any
    // method but the iterative solver takes, costs what no time buys.
    const bool refused = ((plan.method == Method::elimination && !plan.elimination_fits) ||
                          (c.past_moves && plan.method != Method::iterative)) &&
                         !in.method;
    f.estimate = refused ? std::numeric_limits<double>::infinity() : plan.seconds;
    f.moves = plan.moves;
    f.up = plan.up;
    f.down = plan.down;
    return f;
}

}  // namespace odds
