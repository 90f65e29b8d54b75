// One simulated run of the strategy on the shared random generator.

#include "fast_path.hpp"
#include "orvane/rules.hpp"

namespace orvane {
namespace {

using orv::Name;
using orv::num_add;
using orv::num_mul;
using orv::num_sub;
namespace rules = orv::rules;
const Name n_random("random"), n_randint("randint");

// A base unit of 0 never moves the balance (the run would not end) and a negative one pays
// the player for betting: neither is a run.
void refuse_non_positive_base_unit(PyObject* base_unit) {
    Ref zero = orv::new_int(0);
    if (orv::compare_true(base_unit, zero.get(), Py_LE)) {
        Ref shown = Ref::steal(PyObject_Repr(base_unit));
        PyErr_Format(PyExc_ValueError, "base_unit must be above 0, got %U", shown.get());
        orv::throw_error();
    }
}

// Spins played on interpreter objects before a direct call hands its run to the native
// path, so that the hand-over never costs a run more than it saves: a few spins' worth when
// the generator's words can be copied, and a run of mostly shorter runs when its state has to
// go through getstate() and setstate().
constexpr long long spins_before_native_cheap = 4, spins_before_native_dear = 48;

}  // namespace

GenericRun::GenericRun(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                       PyObject* max_loss)
    : base_unit_(base_unit), initial_balance_(initial_balance), goal_(goal), max_loss_(max_loss),
      one_(orv::new_int(1)), thirteen_(orv::new_int(rules::simulated_numbers)),
      payout_(orv::new_int(rules::payout)), highest_(orv::new_int(rules::highest_pocket)),
      zero_(orv::new_int(0)), balance_(Ref::borrow(initial_balance)), fibonacci_{one_, one_} {}

GenericRun::GenericRun(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                       PyObject* max_loss, Ref balance, std::size_t index)
    : GenericRun(base_unit, initial_balance, goal, max_loss) {
    balance_ = std::move(balance);
    // The progression as the run would have grown it: one entry past the step, at least two.
    while (fibonacci_.size() < index + 1) {
        const std::size_t n = fibonacci_.size();
        fibonacci_.push_back(num_add(fibonacci_[n - 1].get(), fibonacci_[n - 2].get()));
    }
    index_ = index;
}

bool GenericRun::play(long long spins) {
    PyObject *base_unit = base_unit_, *initial_balance = initial_balance_, *goal = goal_,
             *max_loss = max_loss_;
    for (;; --spins) {
        if (spins == 0) return false;
        Ref floor = num_sub(initial_balance, max_loss);
        Ref unit13 = num_mul(thirteen_.get(), base_unit);
        Ref full = num_mul(unit13.get(), fibonacci_[index_].get());
        Ref needed = num_add(floor.get(), full.get());
        if (!orv::compare_true(balance_.get(), needed.get(), Py_GE)) return true;
        Ref target = num_add(initial_balance, goal);
        if (!orv::compare_true(balance_.get(), target.get(), Py_LT)) return true;

        PyObject* step = fibonacci_[index_].get();
        Ref per_number = num_mul(step, base_unit);
        Ref bet_amount = num_mul(per_number.get(), thirteen_.get());
        Ref result = orv::call_global_attr(module(), n_random, n_randint,
                                           {zero_.get(), highest_.get()});
        balance_ = num_sub(balance_.get(), bet_amount.get());
        if (orv::compare_true(one_.get(), result.get(), Py_LE) &&
            orv::compare_true(result.get(), thirteen_.get(), Py_LE)) {
            Ref scaled = num_mul(payout_.get(), step);  // (36 * f) * base_unit: rules::payout
            Ref win = num_mul(scaled.get(), base_unit);
            Ref rounded = orv::round_to(win.get(), 2);
            balance_ = num_add(balance_.get(), rounded.get());
            fibonacci_.assign({one_, one_});
            index_ = 0;
        } else {
            if (index_ + 1 >= fibonacci_.size()) {
                const std::size_t n = fibonacci_.size();
                fibonacci_.push_back(num_add(fibonacci_[n - 1].get(), fibonacci_[n - 2].get()));
            }
            ++index_;
        }
    }
}

Ref GenericRun::answer() const {
    Ref target = num_add(initial_balance_, goal_);
    return orv::new_str(orv::compare_true(balance_.get(), target.get(), Py_GE) ? "yes" : "no");
}

Ref simulate_run(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                 PyObject* max_loss) {
    refuse_non_positive_base_unit(base_unit);
    GenericRun run(base_unit, initial_balance, goal, max_loss);
    if (run.play(fast::transfer_is_cheap() ? spins_before_native_cheap : spins_before_native_dear))
        return run.answer();
    return finish_run(run, base_unit, initial_balance, goal, max_loss);
}

}  // namespace orvane
