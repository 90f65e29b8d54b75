// Runs played natively, bit for bit as the interpreter plays them.
//
// What a run computes depends on its four amounts and on the progression step only, so every
// amount of a step (the balance the loop test asks for, the stake, the rounded win) is worked
// out once, by the interpreter's own arithmetic and round() on (copies of) the arguments, in
// the run's own grouping and operand order. The native loop then only compares, subtracts
// and adds, in the order the run does. That is exact when:
//  - every argument is a float, or an int (bool) of at most 2**50 in size;
//  - every per-step amount and the goal balance came out as a float or such an int;
//  - a balance that the interpreter keeps as an int stays within 2**52.
// Ints that small are exact doubles, sums of two of them are exact, and comparisons between
// an exact int and a float are what the interpreter's exact comparison gives. Where a run
// leaves these bounds it goes on as `GenericRun` from where it stands.

#include "fast_path.hpp"
#include "orvane/rules.hpp"

#include <cmath>
#include <cstring>
#include <memory>

namespace orvane {
namespace {

constexpr long long int_limit = 1LL << 50;
constexpr double balance_limit = 0x1p52;
// Steps worked out at a time; and the most a run is ever given natively.
constexpr std::size_t steps_per_extension = 12, most_steps = 4096;
// Spins between two looks at pending signals; the generator is handed back around each.
constexpr long long spins_between_checks = 1LL << 20;

using orv::num_add;
using orv::num_mul;
using orv::num_sub;
namespace rules = orv::rules;

struct Amount {
    bool is_int = false;
    double value = 0.0;

    bool same(const Amount& o) const {
        return is_int == o.is_int && std::memcmp(&value, &o.value, sizeof value) == 0;
    }
};

// A float, or an int (bool included) small enough to be an exact double.
bool exact_amount(PyObject* x, Amount& out) {
    if (PyFloat_CheckExact(x)) {
        out = {false, PyFloat_AS_DOUBLE(x)};
        return true;
    }
    if (PyLong_CheckExact(x) || PyBool_Check(x)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(x, &overflow);
        if (overflow || v > int_limit || v < -int_limit) return false;
        out = {true, static_cast<double>(v)};
        return true;
    }
    return false;
}

bool exact_value(PyObject* x, double& value) {
    Amount a;
    if (!exact_amount(x, a)) return false;
    value = a.value;
    return true;
}

// The per-step amounts of one set of arguments.
class RunTables {
public:
    // The tables for these arguments, or null when the native path cannot play them.
    static std::shared_ptr<RunTables> for_arguments(PyObject* base_unit, PyObject* initial_balance,
                                                    PyObject* goal, PyObject* max_loss);

    // Works out more steps; false when no further step can be played natively.
    bool extend();

    std::size_t size() const noexcept { return need_.size(); }
    const double* need() const noexcept { return need_.data(); }
    const double* bet() const noexcept { return bet_.data(); }
    // Per step, what a spin adds back: 0.0 after a loss, then the rounded win.
    const double* pay() const noexcept { return pay_.data(); }

    Amount key[4];         // the arguments, as amounts
    double target = 0.0;   // initial_balance + goal
    bool int_balance = false;  // the balance after a spin is an int

private:
    bool add_step();

    Ref args_[4];  // base_unit, initial_balance, goal, max_loss: equal copies
    Ref thirteen_, payout_, floor_, unit13_;
    std::vector<Ref> fibonacci_;
    std::vector<double> need_, bet_, pay_;
    bool closed_ = false;
};

// The tables of the last arguments seen: a host asks for the same setting again and again.
// Kept for the life of the process (never destroyed after the interpreter is gone).
std::shared_ptr<RunTables>& cached_tables() {
    static auto* cache = new std::shared_ptr<RunTables>();
    return *cache;
}

std::shared_ptr<RunTables> RunTables::for_arguments(PyObject* base_unit, PyObject* initial_balance,
                                                    PyObject* goal, PyObject* max_loss) {
    PyObject* args[4] = {base_unit, initial_balance, goal, max_loss};
    Amount key[4];
    for (int i = 0; i < 4; ++i)
        if (!exact_amount(args[i], key[i])) return nullptr;
    std::shared_ptr<RunTables>& cache = cached_tables();
    if (cache && cache->key[0].same(key[0]) && cache->key[1].same(key[1]) &&
        cache->key[2].same(key[2]) && cache->key[3].same(key[3]))
        return cache;

    auto t = std::make_shared<RunTables>();
    // Objects of the tables' own, of the same type and value, so that the cache holds on to
    // nothing of the caller's: the arithmetic on them is the same (a bool computes as its int).
    for (int i = 0; i < 4; ++i) {
        t->key[i] = key[i];
        t->args_[i] = key[i].is_int ? orv::new_int(static_cast<long long>(key[i].value))
                                    : orv::new_float(key[i].value);
    }
    t->thirteen_ = orv::new_int(rules::simulated_numbers);
    t->payout_ = orv::new_int(rules::payout);
    // The amounts the run computes on its arguments, in its own grouping.
    t->floor_ = num_sub(t->args_[1].get(), t->args_[3].get());
    t->unit13_ = num_mul(t->thirteen_.get(), t->args_[0].get());
    Ref target = num_add(t->args_[1].get(), t->args_[2].get());
    if (!exact_value(target.get(), t->target)) return nullptr;
    t->int_balance = key[0].is_int && key[1].is_int;
    Ref one = orv::new_int(1);
    t->fibonacci_ = {one, one};
    if (!t->extend()) return nullptr;
    cache = t;
    return t;
}

bool RunTables::extend() {
    if (closed_) return false;
    const std::size_t before = size();
    for (std::size_t k = 0; k < steps_per_extension && size() < most_steps; ++k)
        if (!add_step()) {
            closed_ = true;
            break;
        }
    if (size() >= most_steps) closed_ = true;
    return size() > before;
}

// Step `size()`: the amounts exactly as the run computes them at that step.
bool RunTables::add_step() {
    const std::size_t i = size();
    PyObject* base_unit = args_[0].get();
    try {
        while (fibonacci_.size() <= i) {
            const std::size_t n = fibonacci_.size();
            fibonacci_.push_back(num_add(fibonacci_[n - 1].get(), fibonacci_[n - 2].get()));
        }
        PyObject* step = fibonacci_[i].get();
        Ref full = num_mul(unit13_.get(), step);
        Ref needed = num_add(floor_.get(), full.get());
        Ref per_number = num_mul(step, base_unit);
        Ref bet_amount = num_mul(per_number.get(), thirteen_.get());
        Ref scaled = num_mul(payout_.get(), step);  // (36 * f) * base_unit: rules::payout
        Ref win = num_mul(scaled.get(), base_unit);
        Ref rounded = orv::round_to(win.get(), 2);
        double n = 0, b = 0, w = 0;
        if (!exact_value(needed.get(), n) || !exact_value(bet_amount.get(), b) ||
            !exact_value(rounded.get(), w))
            return false;
        // The native loop relies on stakes above 0 (see `advance`).
        if (!(b > 0)) return false;
        need_.push_back(n);
        bet_.push_back(b);
        pay_.push_back(0.0);
        pay_.push_back(w);
        return true;
    } catch (const orv::PyError&) {
        // The interpreted run meets this failure itself, if it ever gets this far.
        PyErr_Clear();
        return false;
    }
}

// Where a run stands: its balance (an exact double), its step, and, until it spins, the
// balance object it started from.
struct Spot {
    double balance;
    std::size_t index;
    bool moved;
    PyObject* origin;  // borrowed
};

Ref balance_object(const Spot& s, const RunTables& t) {
    if (!s.moved) return Ref::borrow(s.origin);
    return t.int_balance ? orv::new_int(static_cast<long long>(s.balance)) : orv::new_float(s.balance);
}

enum class Halt { ended, extend, check, leave };

// Runs counted so far: `done` of the `runs` to play, `yes` of them reached the goal.
struct Tally {
    long runs;
    long done = 0;
    long long yes = 0;
};

// Spins until the runs are played, a run needs a step not worked out yet, a signal check is
// due, or a run leaves the bounds of exactness. Every halt falls between two spins; a run
// that ends is followed at once by a new one from the initial balance.
template <bool IntBalance>
Halt advance(Spot& s, Tally& tally, const RunTables& t, PocketStream& stream, long long& budget) {
    const double* const need = t.need();
    const double* const bet = t.bet();
    const double* const pay = t.pay();
    const std::size_t steps = t.size();
    const double target = t.target, start = t.key[1].value;
    double balance = s.balance;
    std::size_t i = s.index;
    bool moved = s.moved;
    long long left = budget, yes = tally.yes;
    long done = tally.done;
    const long runs = tally.runs;
    PocketStream::Cursor draws = stream.cursor();
    Halt halt;
    for (;;) {
        if (!(balance >= need[i]) || !(balance < target)) {
            yes += balance >= target;
            if (++done == runs) {
                halt = Halt::ended;
                break;
            }
            balance = start;
            i = 0;
            moved = false;
            continue;
        }
        if (left == 0) {
            halt = Halt::check;
            break;
        }
        --left;
        if (draws.at == draws.end) draws = stream.more(draws);
        const unsigned pocket = *draws.at++;
        const bool won = pocket - 1U < unsigned{rules::simulated_numbers};  // 1 to 13
        // A stake is above 0, so the balance after it is never -0.0, and adding +0.0 for a
        // loss leaves it as it is, bit for bit.
        balance = (balance - bet[i]) + pay[2 * i + won];
        i = (i + 1) & (std::size_t{won} - 1);  // 0 after a win
        moved = true;
        if (IntBalance && !(std::fabs(balance) <= balance_limit)) {
            halt = Halt::leave;
            break;
        }
        if (i == steps) {
            halt = Halt::extend;
            break;
        }
    }
    stream.settle(draws);
    s.balance = balance;
    s.index = i;
    s.moved = moved;
    budget = left;
    tally.yes = yes;
    tally.done = done;
    return halt;
}

// The generator's state held natively, from `open` until `close` hands it back.
class Session {
public:
    explicit Session(PyObject* generator) : generator_(generator), methods_(fast::state_methods()) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool open() { return open_ = fast::read_state(generator_, methods_, stream_); }

    void close() {
        if (!open_) return;
        open_ = false;
        if (stream_.moved()) fast::write_state(generator_, methods_, stream_);
    }

    // Plays the run at `s` and the fresh runs after it natively until `tally.runs` are
    // done: true then; false when the current run has to go on as an interpreted run (the
    // generator is handed back then, `s` tells where the run stands). When interpreter code
    // had the chance to run in between, the current run is the last one played.
    // On an exception the generator is handed back before it leaves.
    bool play(Spot& s, Tally& tally, RunTables& t) {
        try {
            for (;;) {
                if (s.index >= t.size()) {
                    if (!t.extend()) return leave();
                    continue;
                }
                const Halt h = t.int_balance ? advance<true>(s, tally, t, stream_, budget_)
                                             : advance<false>(s, tally, t, stream_, budget_);
                switch (h) {
                case Halt::ended: return true;
                case Halt::extend: break;
                case Halt::leave: return leave();
                case Halt::check:
                    if (!check_in()) return false;
                    tally.runs = tally.done + 1;
                    break;
                }
            }
        } catch (const orv::PyError&) {
            orv::SavedError error;
            try {
                close();
            } catch (const orv::PyError&) {
            }
            error.rethrow();
        } catch (...) {
            close();
            throw;
        }
    }

private:
    bool leave() {
        close();
        return false;
    }

    // Signal handlers are interpreter code: they see the generator as the draws so far left
    // it, and may change anything, so the checks are made again afterwards.
    bool check_in() {
        close();
        orv::check(PyErr_CheckSignals());
        budget_ = spins_between_checks;
        if (fast::stock_generator() != generator_) return false;
        return open();
    }

    PyObject* generator_;
    fast::StateMethods methods_;
    PocketStream stream_;
    bool open_ = false;
    long long budget_ = spins_between_checks;
};

bool is_yes(const Ref& answer) { return PyUnicode_CompareWithASCIIString(answer.get(), "yes") == 0; }

}  // namespace

Ref finish_run(GenericRun& run, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
               PyObject* max_loss) {
    std::shared_ptr<RunTables> tables =
        RunTables::for_arguments(base_unit, initial_balance, goal, max_loss);
    Amount balance;
    PyObject* generator = tables ? fast::stock_generator() : nullptr;
    if (generator && exact_amount(run.balance(), balance)) {
        Spot s{balance.value, run.index(), false, run.balance()};
        Session session(generator);
        if (session.open()) {
            Tally tally{1};
            if (session.play(s, tally, *tables)) {
                session.close();
                return orv::new_str(tally.yes ? "yes" : "no");
            }
            GenericRun rest(base_unit, initial_balance, goal, max_loss, balance_object(s, *tables),
                            s.index);
            rest.play();
            return rest.answer();
        }
    }
    run.play();
    return run.answer();
}

RunBatch play_runs(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                   PyObject* max_loss, long runs) {
    RunBatch out;
    std::shared_ptr<RunTables> tables =
        RunTables::for_arguments(base_unit, initial_balance, goal, max_loss);
    // A base unit of 0 or less is refused by the simulator itself, on its first run.
    if (!tables || tables->key[0].value <= 0) return out;
    PyObject* generator = fast::stock_generator();
    if (!generator) return out;
    RunTables& t = *tables;
    Spot s{t.key[1].value, 0, false, initial_balance};
    // A run that cannot spin ends at once, the same way every time, and draws nothing.
    if (!(s.balance >= t.need()[0]) || !(s.balance < t.target)) {
        out.runs = runs;
        out.yes = s.balance >= t.target ? runs : 0;
        out.again = true;
        return out;
    }
    Session session(generator);
    if (!session.open()) return out;
    Tally tally{runs};
    if (!session.play(s, tally, t)) {
        // The run under way goes on as an interpreted run; the native path is done for now.
        GenericRun rest(base_unit, initial_balance, goal, max_loss, balance_object(s, t), s.index);
        rest.play();
        out.runs = tally.done + 1;
        out.yes = tally.yes + is_yes(rest.answer());
        return out;
    }
    session.close();
    out.runs = tally.done;
    out.yes = tally.yes;
    out.again = true;
    return out;
}

}  // namespace orvane
