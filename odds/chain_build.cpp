// The chain of restart balances of a live session, built from its steps in cents.
//
// At a restart of the progression a session's whole state is its balance. Live play holds
// every balance as a float rounded to 2 decimals, the double nearest k / 100 for a whole k,
// and the difference or sum of two such doubles, rounded to 2 decimals again, is the double
// nearest (k - t) / 100 or (k + p) / 100 as long as the amounts stay below 10**13 (the error of
// the float operation, under 4 * 10**13 * 2**-53, is below half a cent): so whole cents k name
// the loop's balances one to one, and its updates are cents added and taken. Its stop tests
// are not: `balance - total_bet < initial_balance - max_loss` and `balance >= initial_balance
// + goal` compare rounded floats, and where the two sides are equal in cents the float
// comparison can go either way (1.0 - 0.1 is 0.9, below 1.1 - 0.2 = 0.9000000000000001). Each
// test is therefore evaluated here in the loop's own doubles at the one balance in cents
// where it can differ, and the chain uses the threshold that comparison gives.

#include "chain.hpp"
#include "geometric_run.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

namespace odds {
namespace {

// Restart balances: each costs about 230 bytes across the two solves at once (243 MB at a
// million, bench/bench_odds.py); this many stays within 300 MB.
constexpr std::int64_t max_states = 1'000'000;
// Moves examined over all restart balances in one pass over the chain.
constexpr std::int64_t max_work = 200'000'000;
// A cycle's chance of going on past this is left out: the steps after it could only move a
// figure by this much times the expected number of cycles (under 10**-25 in every setting
// the limits let through), and a flat progression of small stakes would otherwise play
// thousands of steps whose chance a double cannot tell from 0.
constexpr double negligible_reach = 1e-40;
// Amounts in cents up to this keep the float reading of the balances one to one (see above).
constexpr std::int64_t max_cents = 1'000'000'000'000'000;  // 10**15

// The double live play holds for a balance of k cents: the one nearest k / 100, which the
// division of two exact doubles gives.
double as_float(std::int64_t k) { return static_cast<double>(k) / 100.0; }

[[noreturn]] void too_large(const std::string& message) {
    throw OddsError(OddsError::Kind::too_large, message);
}

// The least k near `guess` for which `passes(k)` holds, passes being false below it and true
// from it on. The float tests meet their cents boundary within a cent, so two cents either side
// must already be decided; anything else means the amounts are past what floats tell apart.
template <class Test>
std::int64_t threshold(std::int64_t guess, Test&& passes) {
    if (passes(guess - 2) || !passes(guess + 2))
        throw OddsError(OddsError::Kind::value,
                        "session_odds(): the amounts are too large to tell cents apart in floats");
    std::int64_t k = guess - 1;
    while (!passes(k)) ++k;
    return k;
}

// "12,500.50": an amount in cents as a player types it.
std::string amount(std::int64_t cents) {
    std::string text = with_thousands(cents / 100);
    const std::int64_t rest = (cents < 0 ? -cents : cents) % 100;
    if (rest) {
        const char digits[] = {'.', static_cast<char>('0' + rest / 10), static_cast<char>('0' + rest % 10), 0};
        text.append(digits);
    }
    return text;
}

// What a player can change when a session is `factor` times past what the method takes.
std::string advice(const SessionInput& in, double factor) {
    const std::int64_t range = in.goal + in.loss;
    const std::int64_t fits = static_cast<std::int64_t>(static_cast<double>(range) / factor) / 100 * 100;
    std::string text = "Try a larger base unit";
    if (fits > 0)
        text += ", or a goal and loss limit that add up to at most " + amount(fits) +
                " (now " + amount(range) + ")";
    return text + ".";
}

std::int64_t total_at(const SessionInput& in, std::int64_t j) {
    const std::size_t last = in.totals.size() - 1;
    return in.totals[std::min(static_cast<std::size_t>(j), last)];
}

}  // namespace

static std::int64_t target_of(const SessionInput& in) {
    return threshold(in.start + in.goal,
                     [&](std::int64_t k) { return as_float(k) >= in.target_value; });
}

static std::int64_t floor_below_of(const SessionInput& in) {
    return threshold(in.start - in.loss,
                     [&](std::int64_t k) { return !(as_float(k) < in.floor_value); });
}

// The least balance after step j's stake that the test before the spin lets play.
static std::int64_t least_after_of(const SessionInput& in, std::int64_t total) {
    const double stake = as_float(total);
    return threshold(in.start - in.loss + total,
                     [&](std::int64_t k) { return !(as_float(k) - stake < in.floor_value); }) -
           total;
}

static void check_input(const SessionInput& in) {
    if (in.totals.empty() || in.totals.size() != in.payouts.size() || in.numbers < 1 ||
        in.numbers > orv::rules::pockets)
        throw OddsError(OddsError::Kind::value, "session_chain(): inconsistent steps");
    const auto big = [](std::int64_t v) { return v > max_cents || v < -max_cents; };
    if (big(in.start) || big(in.goal) || big(in.loss) || big(in.start + in.goal) ||
        big(in.start - in.loss))
        too_large("session_odds(): the amounts are too large for the exact method: balances "
                  "are held in cents, up to 10**15 cents");
    for (std::size_t j = 0; j < in.totals.size(); ++j)
        if (in.totals[j] < 0 || in.payouts[j] < 0 || big(in.totals[j]) || big(in.payouts[j]) ||
            big(in.start + in.goal + in.payouts[j]))
            too_large("session_odds(): a stake or payout is too large for the exact method");
    if (!std::isfinite(in.floor_value) || !std::isfinite(in.target_value))
        throw OddsError(OddsError::Kind::value, "session_chain(): the stop tests need finite amounts");
}

Stop first_stop(const SessionInput& in) {
    check_input(in);
    // The first pass tests the loss floor, then the goal, then the limit, before any spin.
    if (as_float(in.start) - as_float(in.totals[0]) < in.floor_value) return Stop::loss;
    if (as_float(in.start) >= in.target_value) return Stop::goal;
    if (in.limit_step == 0) return Stop::limit;
    return Stop::none;
}

Chain build_chain(const SessionInput& in) {
    check_input(in);
    Chain c;
    c.start = in.start;
    c.target = target_of(in);
    c.floor_below = floor_below_of(in);
    constexpr double pockets = orv::rules::pockets;
    c.p = static_cast<double>(in.numbers) / pockets;
    c.q = static_cast<double>(orv::rules::pockets - in.numbers) / pockets;
    c.limit_step = in.limit_step;
    // A restart balance b has floor_below <= b < target; a step is played only while the
    // balance after its stake stays within a cent of the floor or above.
    const std::int64_t most_staked = c.target - (in.start - in.loss) + 1;

    // How many steps a cycle can reach, worked out before anything is stored: the steps of
    // the list, then its last one repeated, up to the stake no restart balance covers, the
    // limit, or a chance of going on below negligible_reach.
    std::int64_t reachable = in.numbers == orv::rules::pockets ? 1
                             : static_cast<std::int64_t>(std::ceil(std::log(negligible_reach) / std::log(c.q)));
    std::int64_t listed = 0, staked = 0;
    const std::int64_t size = static_cast<std::int64_t>(in.totals.size());
    for (; listed < size && staked <= most_staked; ++listed) staked += in.totals[static_cast<std::size_t>(listed)];
    std::int64_t steps_bound = listed;
    if (staked <= most_staked && in.repeats_last) {
        const std::int64_t last = in.totals.back();
        steps_bound = last > 0 ? listed + (most_staked - staked) / last + 1 : reachable;
    }
    steps_bound = std::min(steps_bound, reachable);
    if (in.limit_step >= 0) steps_bound = std::min(steps_bound, in.limit_step);
    if (steps_bound > max_work)
        too_large("session_odds(): this session is too large to work out exactly: a run of "
                  "misses can go on for " + with_thousands(steps_bound) + " spins before the "
                  "loss limit stops it. " + advice(in, static_cast<double>(steps_bound) / max_work));

    c.cumulative.push_back(0);
    c.reach.push_back(1.0);
    for (std::int64_t j = 0;; ++j) {
        if (j >= size && !in.repeats_last) {
            c.cumulative.push_back(c.cumulative.back() + most_staked + 1);  // never played
            break;
        }
        const std::int64_t total = total_at(in, j);
        const std::int64_t next = std::min(c.cumulative.back() + total, 2 * max_cents);
        c.cumulative.push_back(next);
        c.least_after.push_back(least_after_of(in, total));
        if (next > most_staked || j == in.limit_step || j >= steps_bound) break;
        const std::size_t at = static_cast<std::size_t>(std::min(j, size - 1));
        c.gain.push_back(in.payouts[at] - next);
        // The chance of a hit at step s is taken as reach(s) - reach(s + 1), so that the hits
        // and the stop of a cycle add up to 1 with no rounding bias: p + q is not exactly 1
        // in doubles, and a bias of 1e-17 per cycle would add up over a long session.
        // The larger of the two parts is the one subtracted, so that the difference is exact
        // (Sterbenz): reach(s) = weight(s) + reach(s + 1) holds in doubles.
        const double r = c.reach.back();
        double w, after;
        if (c.q >= 0.5) {
            after = r * c.q;
            w = r - after;
        } else {
            w = r * c.p;
            after = r - w;
        }
        c.weight.push_back(w);
        c.reach.push_back(after);
    }
    if (c.least_after.size() < c.gain.size() + 1)
        c.least_after.push_back(least_after_of(in, total_at(in, static_cast<std::int64_t>(c.gain.size()))));
    const std::size_t steps = c.gain.size();

    std::int64_t grid = 0;
    for (std::int64_t g : c.gain) grid = std::gcd(grid, g < 0 ? -g : g);
    if (grid == 0) grid = most_staked + 1;  // no hit moves the balance: the start is the only state
    c.grid = grid;
    // floor_below <= low + grid * i < target
    const std::int64_t below = (in.start - c.floor_below) / grid;
    c.low = in.start - below * grid;
    const std::int64_t states = below + (c.target - 1 - in.start) / grid + 1;
    if (states > max_states)
        too_large("session_odds(): this session is too large to work out exactly: between its "
                  "loss floor and its goal the balance can take " + with_thousands(states) +
                  " different values, more than the " + with_thousands(max_states) +
                  " it can follow. " + advice(in, static_cast<double>(states) / max_states));
    c.n = static_cast<Eigen::Index>(states);
    c.start_index = static_cast<Eigen::Index>(below);

    c.jump.resize(steps);
    for (std::size_t s = 0; s < steps; ++s) c.jump[s] = c.gain[s] / grid;

    // M(i), the steps a cycle from state i plays: step m while the test after the previous
    // miss and the test before step m let it, and m is within the limit. Each test only
    // loosens as the balance grows, so M grows with i.
    const auto playable = [&](std::int64_t b, std::size_t m) {
        return m < steps && (m == 0 || b - c.cumulative[m] >= c.floor_below) &&
               b - c.cumulative[m + 1] >= c.least_after[m];
    };
    // A flat progression's run of steps is passed over as recurrences, a few passes over the
    // balances: past the moves, those outside it are what counts.
    const auto run = GeometricRun::span(c, moving_steps(c));
    std::int64_t work = 0, outside = 0;
    {
        std::size_t m = 0;
        for (Eigen::Index i = 0; i < c.n; ++i) {
            while (playable(c.balance(i), m)) ++m;
            const std::int64_t mi = static_cast<std::int64_t>(m);
            work += mi;
            if (run)
                outside += std::min<std::int64_t>(mi, run->first) + std::max<std::int64_t>(0, mi - run->second) +
                           static_cast<std::int64_t>(GeometricRun::passes);
        }
    }
    if (work > max_work) {
        c.refusal = "session_odds(): this session is too large to work out exactly: its balances "
                    "and runs of misses make " + with_thousands(work) + " different moves, more "
                    "than the " + with_thousands(max_work) + " it can follow. " +
                    advice(in, static_cast<double>(work) / max_work);
        if (!run || outside > max_work) too_large(c.refusal);
        c.past_moves = true;
    }
    c.played.resize(static_cast<std::size_t>(c.n));
    c.diagonal.resize(static_cast<std::size_t>(c.n));
    // The chance that a cycle does not restart where it began, summed from its parts (the
    // hits that move the balance and the stop) rather than as 1 minus the rest: a progression
    // that opens with stakes of 0 restarts in place nearly always, and 1 minus that would
    // keep no digit of it.
    std::vector<double> moving(steps + 1, 0.0);
    for (std::size_t s = 0; s < steps; ++s)
        moving[s + 1] = moving[s] + (c.jump[s] != 0 ? c.weight[s] : 0.0);
    std::size_t m = 0;
    for (Eigen::Index i = 0; i < c.n; ++i) {
        while (playable(c.balance(i), m)) ++m;
        c.played[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(m);
        c.diagonal[static_cast<std::size_t>(i)] = moving[m] + c.reach[m];
    }
    // The run is taken by A^T as well only where each balance's sources play one interval
    // of it (else its moves would be passed over one by one there).
    if (c.past_moves &&
        !sources_in_order(c, run->second, c.jump[static_cast<std::size_t>(run->first)] -
                                              c.jump[static_cast<std::size_t>(run->first) + 1]))
        too_large(c.refusal);
    return c;
}

}  // namespace odds
