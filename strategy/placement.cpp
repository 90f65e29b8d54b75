// Laying one spin's stake: the host plans the chips and double presses, we click them in a
// fixed order and at a fixed pace.

#include "live_scope.hpp"

#include <climits>

namespace orvane::live {
namespace {

const orv::Name n_optimize_bet_placement("optimize_bet_placement"),
    n_find_best_combination("find_best_combination"), n_click_at_base_unit("click_at_base_unit"),
    n_click_on_number("click_on_number"), n_click_at_double("click_at_double"), n_items("items");

constexpr double after_click = 0.05;

// How often `for _ in range(count)` runs.
long long repeat_count(PyObject* count) {
    Ref index = Ref::steal(PyNumber_Index(count));
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (n == -1 && PyErr_Occurred()) orv::throw_error();
    if (overflow) return overflow > 0 ? LLONG_MAX : 0;
    return n;
}

void select_chip(const LiveScope& scope, PyObject* chip) {
    // The balance as it stands now: before this spin's stake is taken off.
    rotanda(n_click_at_base_unit,
            {scope.casino.get(), scope.table.get(), scope.currency.get(), chip,
             scope.balance.get(), scope.initial_balance.get(), scope.version.get()});
}

void click_number(const LiveScope& scope, PyObject* number) {
    rotanda(n_click_on_number, {scope.casino.get(), scope.table.get(), number});
    pause(scope, after_click);
}

// `count` chips of the selected value on each number, all of one number before the next.
void click_each_number(const LiveScope& scope, PyObject* numbers, PyObject* count) {
    Ref each = Ref::steal(PyObject_GetIter(numbers));
    while (PyObject* next = PyIter_Next(each.get())) {
        Ref number = Ref::steal(next);
        const long long n = count ? repeat_count(count) : 1;
        for (long long i = 0; i < n; ++i) click_number(scope, number.get());
    }
    if (PyErr_Occurred()) orv::throw_error();
}

void press_double(const LiveScope& scope) {
    // Decided at every press, from the casino as it is now.
    Ref stake_us = orv::new_str("Stake_us");
    const bool slow = orv::compare_true(scope.casino.get(), stake_us.get(), Py_EQ);
    pause(scope, slow ? 0.5 : 0.2);
    rotanda(n_click_at_double, {scope.casino.get(), scope.table.get(),
                                scope.initial_balance.get(), scope.version.get()});
}

// The host's "Old way": one chip-count plan for a single number, repeated on every number.
void place_old_way(const LiveScope& scope, PyObject* total, Py_ssize_t count, PyObject* numbers) {
    Ref k = orv::new_int(count);
    Ref share = Ref::steal(PyNumber_TrueDivide(total, k.get()));
    Ref per_number_amt = orv::round_to(share.get(), 2);
    Ref unit_counts = rotanda(n_find_best_combination,
                              {scope.casino.get(), scope.table.get(), scope.currency.get(),
                               per_number_amt.get(), scope.version.get()});
    Ref items = orv::call_method(unit_counts.get(), n_items, {});
    Ref pairs = Ref::steal(PyObject_GetIter(items.get()));
    while (PyObject* next = PyIter_Next(pairs.get())) {
        Ref pair = Ref::steal(next);
        auto [bu, cnt] = unpack_pair(pair.get());
        select_chip(scope, bu.get());
        click_each_number(scope, numbers, cnt.get());
    }
    if (PyErr_Occurred()) orv::throw_error();
}

// A step plan: step i selects chip bets[i] for one click per number, then presses the double
// control doubles[i] times.
void place_steps(const LiveScope& scope, PyObject* plan, PyObject* numbers) {
    auto [bets, doubles] = unpack_pair(plan);
    const Py_ssize_t steps = orv::check_size(PyObject_Length(bets.get()));
    Ref zero = orv::new_int(0);
    for (Py_ssize_t i = 0; i < steps; ++i) {
        Ref at = orv::new_int(i);
        Ref chip = Ref::steal(PyObject_GetItem(bets.get(), at.get()));
        if (orv::compare_true(chip.get(), zero.get(), Py_NE)) {
            select_chip(scope, chip.get());
            click_each_number(scope, numbers, nullptr);
        }
        Ref presses = Ref::steal(PyObject_GetItem(doubles.get(), at.get()));
        if (orv::compare_true(presses.get(), zero.get(), Py_NE)) {
            const long long n = repeat_count(presses.get());
            for (long long p = 0; p < n; ++p) press_double(scope);
        }
    }
}

}  // namespace

void place_numbers_optimized(const LiveScope& scope, PyObject* total_amount, PyObject* numbers) {
    Ref total = orv::round_to(total_amount, 2);
    Ref zero = orv::new_int(0);
    if (orv::compare_true(total.get(), zero.get(), Py_LE)) return;
    const Py_ssize_t count = orv::check_size(PyObject_Length(numbers));
    if (count <= 0) return;

    Ref k = orv::new_int(count);
    Ref plan = rotanda(n_optimize_bet_placement, {scope.casino.get(), scope.table.get(),
                                                 scope.currency.get(), k.get(), total.get(),
                                                 scope.version.get()});
    Ref old_way = orv::new_str("Old way");
    if (orv::compare_true(plan.get(), old_way.get(), Py_EQ))
        place_old_way(scope, total.get(), count, numbers);
    else
        place_steps(scope, plan.get(), numbers);
}

}  // namespace orvane::live
