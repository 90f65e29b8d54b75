// One simulated run of the strategy on the shared random generator.

#include "orvane.hpp"

#include <vector>

namespace orvane {
namespace {

using orv::Name;
const Name n_random("random"), n_randint("randint");

Ref num_add(PyObject* a, PyObject* b) { return Ref::steal(PyNumber_Add(a, b)); }
Ref num_sub(PyObject* a, PyObject* b) { return Ref::steal(PyNumber_Subtract(a, b)); }
Ref num_mul(PyObject* a, PyObject* b) { return Ref::steal(PyNumber_Multiply(a, b)); }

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

}  // namespace

// The run exactly as the interpreter would play it, on the objects given.
Ref simulate_run_generic(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                         PyObject* max_loss) {
    Ref one = orv::new_int(1), thirteen = orv::new_int(13), thirty_six = orv::new_int(36),
        zero = orv::new_int(0);
    Ref balance = Ref::borrow(initial_balance);
    std::vector<Ref> fibonacci{one, one};
    std::size_t index = 0;

    for (;;) {
        Ref floor = num_sub(initial_balance, max_loss);
        Ref unit13 = num_mul(thirteen.get(), base_unit);
        Ref full = num_mul(unit13.get(), fibonacci[index].get());
        Ref needed = num_add(floor.get(), full.get());
        if (!orv::compare_true(balance.get(), needed.get(), Py_GE)) break;
        Ref target = num_add(initial_balance, goal);
        if (!orv::compare_true(balance.get(), target.get(), Py_LT)) break;

        PyObject* step = fibonacci[index].get();
        Ref per_number = num_mul(step, base_unit);
        Ref bet_amount = num_mul(per_number.get(), thirteen.get());
        Ref result = orv::call_global_attr(module(), n_random, n_randint,
                                           {zero.get(), thirty_six.get()});
        balance = num_sub(balance.get(), bet_amount.get());
        if (orv::compare_true(one.get(), result.get(), Py_LE) &&
            orv::compare_true(result.get(), thirteen.get(), Py_LE)) {
            Ref scaled = num_mul(thirty_six.get(), step);
            Ref win = num_mul(scaled.get(), base_unit);
            Ref rounded = orv::round_to(win.get(), 2);
            balance = num_add(balance.get(), rounded.get());
            fibonacci.assign({one, one});
            index = 0;
        } else {
            if (index + 1 >= fibonacci.size()) {
                const std::size_t n = fibonacci.size();
                fibonacci.push_back(num_add(fibonacci[n - 1].get(), fibonacci[n - 2].get()));
            }
            ++index;
        }
    }
    Ref target = num_add(initial_balance, goal);
    return orv::new_str(orv::compare_true(balance.get(), target.get(), Py_GE) ? "yes" : "no");
}

Ref simulate_run(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                 PyObject* max_loss) {
    refuse_non_positive_base_unit(base_unit);
    return simulate_run_generic(base_unit, initial_balance, goal, max_loss);
}

}  // namespace orvane
