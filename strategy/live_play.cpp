// Live play at a table through the host: set-up, the wait for the table, the chart and the
// betting loop. The end of the play is in play_results.cpp.

#include "live_scope.hpp"
#include "orvane/rules.hpp"

#include <array>
#include <cstddef>

namespace orvane {
namespace {

using live::LiveScope;
using live::rotanda;
using orv::Name;
using orv::num_add;
using orv::num_mul;
using orv::num_sub;
namespace rules = orv::rules;

const Name n_os("os"), n_path("path"), n_join("join"), n_getenv("getenv"), n_makedirs("makedirs"),
    n_exist_ok("exist_ok"), n_open("open"), n_close("close"), n_time("time"),
    n_read_data_from_file("read_data_from_file"), n_process_orvane_data("process_orvane_data"),
    n_live_graph_module("Live_Graph"), n_LiveGraph("LiveGraph"), n_update_graph("update_graph"),
    n_keep_alive("keep_alive"), n_is_light("is_light"), n_mute("mute"),
    n_speak_message("speak_message"), n_can_I_bet("can_I_bet"),
    n_bet_time_closed("bet_time_closed"), n_result_check("result_check");

Ref default_numbers() { return orv::new_int_list(rules::default_numbers); }
Ref default_progression() { return orv::new_int_list(rules::default_progression); }

// `[convert(x) for x in number[item]]`; an empty Ref when that raised an Exception (cleared).
Ref convert_item(PyObject* number, long item, Ref (*convert)(PyObject*)) {
    try {
        Ref position = orv::new_int(item);
        Ref source = Ref::steal(PyObject_GetItem(number, position.get()));
        return orv::convert_each(source.get(), convert);
    } catch (const orv::PyError&) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
        PyErr_Clear();
        return Ref();
    }
}

// The pockets of `number[0]`, each once, in order; the default numbers when none is.
// One element that int() rejects discards the whole list.
Ref choose_numbers(PyObject* number) {
    Ref chosen = convert_item(number, 0, orv::to_int);
    Ref winning = Ref::steal(PyList_New(0));
    if (chosen) {
        std::array<bool, rules::pockets> seen{};
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(chosen.get()); ++i) {
            PyObject* n = PyList_GET_ITEM(chosen.get(), i);
            int overflow = 0;
            const long long v = PyLong_AsLongLongAndOverflow(n, &overflow);
            if (v == -1 && PyErr_Occurred()) orv::throw_error();
            if (overflow || v < 0 || v > rules::highest_pocket) continue;
            const auto pocket = static_cast<std::size_t>(v);
            if (seen[pocket]) continue;
            seen[pocket] = true;
            orv::check(PyList_Append(winning.get(), n));
        }
    }
    if (PyList_GET_SIZE(winning.get()) == 0) return default_numbers();
    return winning;
}

Ref choose_progression(PyObject* number) {
    Ref progression = convert_item(number, 1, orv::to_float);
    return progression ? progression : default_progression();
}

// The saved strategy form, consumed: read, the file emptied, re-read until the host has
// written one, then turned into the (numbers, progression) pair.
Ref read_saved_form() {
    Ref os = orv::lookup_global(module(), n_os);
    Ref os_path = orv::getattr(os.get(), n_path);
    Ref appdata_name = orv::new_str("APPDATA");
    Ref appdata = orv::call_method(os.get(), n_getenv, {appdata_name.get()});
    Ref folder_name = orv::new_str("Quillon_Roulette");
    Ref user_data_path =
        orv::call_method(os_path.get(), n_join, {appdata.get(), folder_name.get()});
    Ref makedirs = orv::getattr(os.get(), n_makedirs);
    live::call_with_keyword(makedirs.get(), {user_data_path.get()}, n_exist_ok, Py_True);
    Ref file_name = orv::new_str("form_data.txt");
    Ref file_path =
        orv::call_method(os_path.get(), n_join, {user_data_path.get(), file_name.get()});

    auto read = [&] {
        Ref reader = orv::lookup_global(module(), n_read_data_from_file);
        return orv::call(reader.get(), {file_path.get()});
    };
    Ref data = read();

    Ref open = orv::lookup_builtin(n_open);
    Ref write_mode = orv::new_str("w");
    Ref emptied = orv::call(open.get(), {file_path.get(), write_mode.get()});
    orv::call_method(emptied.get(), n_close, {});

    // The host writes the next form into the file when the player submits it. Read again at
    // once, without a pause, as hosts expect: the form is taken the moment it is written. This
    // keeps a core busy while the file stays empty (see README).
    while (data.get() == Py_None) data = read();

    Ref process = orv::lookup_global(module(), n_process_orvane_data);
    return orv::call(process.get(), {data.get()});
}

// Asked until the host answers false; the first true answer mutes and speaks twice.
void wait_while_light(const LiveScope& scope) {
    bool mute_called = false, message_told = false;
    while (orv::truth(rotanda(n_is_light, {scope.casino.get(), scope.table.get()}).get())) {
        if (!mute_called) {
            rotanda(n_mute, {scope.casino.get(), scope.table.get()});
            mute_called = true;
        }
        if (!message_told) {
            rotanda(n_speak_message, {});
            live::pause(scope, 7L);
            rotanda(n_speak_message, {});
            message_told = true;
        }
    }
}

Ref open_chart(const LiveScope& scope, PyObject* label) {
    Ref title = orv::new_str("Live Stats"), icon = orv::new_str("assets/Rotanda_logo.ico");
    Ref graph =
        orv::call_global_attr(module(), n_live_graph_module, n_LiveGraph,
                              {title.get(), label, icon.get(), scope.initial_balance.get()});
    Ref zero = orv::new_int(0);
    Ref xs = orv::new_list({zero.get()}), ys = orv::new_list({scope.initial_balance.get()});
    orv::call_method(graph.get(), n_update_graph, {label, xs.get(), ys.get(), zero.get()});
    orv::call_method(graph.get(), n_keep_alive, {});
    return graph;
}

// A base unit of 0 or below, or a progression of zeros, never stakes anything: the loop would
// spin for ever without a bet, or a negative stake would raise the balance to a false "Won".
void refuse_stakes_never_above_zero(PyObject* base_unit, PyObject* fib) {
    PyObject* last = PyList_GET_ITEM(fib, PyList_GET_SIZE(fib) - 1);
    Ref top = orv::round_to(num_mul(base_unit, last).get(), 2);
    Ref zero = orv::new_int(0);
    if (!orv::compare_true(top.get(), zero.get(), Py_LE)) return;
    Ref shown = Ref::steal(PyObject_Repr(base_unit));
    if (orv::compare_true(base_unit, zero.get(), Py_LE))
        PyErr_Format(PyExc_ValueError, "base_unit must be above 0, got %U", shown.get());
    else
        PyErr_Format(PyExc_ValueError,
                     "the stake per number never rises above 0 with base_unit %U and this "
                     "progression",
                     shown.get());
    orv::throw_error();
}

// The betting loop of one play: the step in the progression, the spin count and the chart
// lists, with the scope the rules read.
struct Loop {
    LiveScope& scope;
    PyObject* base_unit;
    PyObject* live_stats;
    PyObject* label;
    PyObject* live_graph;       // null without the chart
    PyObject* winning_numbers;  // list
    PyObject* fib;              // list of floats
    PyObject* goal;             // rounded
    PyObject* max_loss;         // rounded
    Ref spins = Ref::steal(PyList_New(0)), balances = Ref::steal(PyList_New(0));
    long long spin = 1;
    Py_ssize_t step_idx = 0;

    Py_ssize_t last_step() const { return PyList_GET_SIZE(fib) - 1; }

    // base_unit times the current entry, rounded to 2 decimals.
    Ref stake_per_number() const {
        const Py_ssize_t at = step_idx <= last_step() ? step_idx : last_step();
        Ref multiplier = orv::to_float(PyList_GET_ITEM(fib, at));
        return orv::round_to(num_mul(base_unit, multiplier.get()).get(), 2);
    }

    bool below_floor(PyObject* amount) const {
        Ref floor = num_sub(scope.initial_balance.get(), max_loss);
        return orv::compare_true(amount, floor.get(), Py_LT);
    }

    bool goal_reached() const {
        Ref target = num_add(scope.initial_balance.get(), goal);
        return orv::compare_true(scope.balance.get(), target.get(), Py_GE);
    }

    // Before betting: the loss floor (strictly below), the goal, the table limit.
    bool stops_before(PyObject* per_number_stake, PyObject* total_bet) const {
        Ref after_stake = num_sub(scope.balance.get(), total_bet);
        if (below_floor(after_stake.get())) return true;
        if (goal_reached()) return true;
        return !live::per_number_limit_ok(scope, per_number_stake);
    }

    bool stops_after() const { return below_floor(scope.balance.get()) || goal_reached(); }

    // With every pocket chosen each spin hits and restarts the progression, so a first stake
    // of 0 never moves the balance: unless the loss floor or the goal already ends the first
    // pass, the play would go on for ever. Fewer numbers end, as a miss moves the step on.
    void refuse_endless_hits(PyObject* first_stake, PyObject* total_bet) const {
        if (PyList_GET_SIZE(winning_numbers) != rules::pockets) return;
        Ref zero = orv::new_int(0);
        if (!orv::compare_true(first_stake, zero.get(), Py_EQ)) return;
        Ref after_stake = num_sub(scope.balance.get(), total_bet);
        if (below_floor(after_stake.get()) || goal_reached()) return;
        Ref shown = Ref::steal(PyObject_Repr(base_unit));
        PyErr_Format(PyExc_ValueError,
                     "with all %d numbers chosen every spin hits and restarts the progression, "
                     "and its first stake per number rounds to 0 with base_unit %U: the play "
                     "would never end",
                     rules::pockets, shown.get());
        orv::throw_error();
    }

    void place(PyObject* total_bet) {
        Ref x = orv::new_int(spin - 1);
        orv::check(PyList_Append(spins.get(), x.get()));
        orv::check(PyList_Append(balances.get(), scope.balance.get()));
        if (orv::truth(live_stats)) {
            PyObject* graph = live::chart(live_graph);
            orv::call_method(graph, n_update_graph,
                             {label, spins.get(), balances.get(), total_bet});
            orv::call_method(graph, n_keep_alive, {});
        }
        live::place_numbers_optimized(scope, total_bet, winning_numbers);
        // Taken off only once the chips are down: a failed placement leaves the balance.
        scope.balance = orv::round_to(num_sub(scope.balance.get(), total_bet).get(), 2);
    }

    // A hit pays 36 times the stake (round(36.0 * stake, 2): see rules::payout) and restarts
    // the progression; a miss moves one step on, and stays at the last entry.
    void settle(PyObject* per_number_stake, bool placed_bet) {
        ++spin;
        Ref flag = orv::new_int(1);
        Ref reported = rotanda(n_result_check, {scope.casino.get(), scope.table.get(), flag.get()});
        Ref r = live::normalize_result(reported.get());
        if (!placed_bet) return;
        if (orv::check(PySequence_Contains(winning_numbers, r.get()))) {
            Ref rate = orv::new_float(rules::payout);
            Ref payout = num_mul(rate.get(), per_number_stake);
            Ref paid = orv::round_to(payout.get(), 2);
            scope.balance = orv::round_to(num_add(scope.balance.get(), paid.get()).get(), 2);
            step_idx = 0;
        } else if (step_idx < last_step()) {
            ++step_idx;
        }
    }

    void run() {
        PyObject *casino = scope.casino.get(), *table = scope.table.get();
        for (bool first_pass = true;; first_pass = false) {
            Ref k = orv::new_int(PyList_GET_SIZE(winning_numbers));
            Ref per_number_stake = stake_per_number();
            if (first_pass) refuse_stakes_never_above_zero(base_unit, fib);
            Ref total_bet = orv::round_to(num_mul(per_number_stake.get(), k.get()).get(), 2);
            if (first_pass) refuse_endless_hits(per_number_stake.get(), total_bet.get());
            if (stops_before(per_number_stake.get(), total_bet.get())) return;

            bool placed_bet = false;
            if (orv::truth(rotanda(n_can_I_bet, {casino, table}).get())) {
                place(total_bet.get());
                placed_bet = true;
            }
            // Bets closed, then open again: the spin is over and its number can be read.
            if (orv::truth(rotanda(n_bet_time_closed, {casino, table}).get())) {
                live::pause(scope, 0.2);
                if (orv::truth(rotanda(n_can_I_bet, {casino, table}).get()))
                    settle(per_number_stake.get(), placed_bet);
            }
            if (stops_after()) return;
        }
    }
};

}  // namespace

Ref play_live(const orv::Bound<11>& a) {
    PyObject *casino = a[0], *table = a[1], *currency = a[2], *base_unit = a[3],
             *initial_balance = a[4], *goal_arg = a[5], *max_loss_arg = a[6], *number_arg = a[7],
             *to_addr = a[8], *version = a[9], *live_stats = a[10];

    LiveScope scope;
    scope.casino = Ref::borrow(casino);
    scope.table = Ref::borrow(table);
    scope.currency = Ref::borrow(currency);
    scope.version = Ref::borrow(version);
    scope.initial_balance = Ref::borrow(initial_balance);

    // ---- set-up ----
    PyObject* globals = PyModule_GetDict(module());
    scope.time = orv::import_module(globals, "time");
    Ref datetime = orv::import_from(globals, "datetime", "datetime");

    Ref number = Ref::borrow(number_arg);
    Ref zero = orv::new_int(0);
    if (orv::compare_true(number.get(), zero.get(), Py_EQ)) number = read_saved_form();
    Ref winning_numbers = choose_numbers(number.get());
    Ref base_prog = choose_progression(number.get());
    Ref fib = live::extend_fib(base_prog.get(), rules::progression_length);
    scope.max_index = live::build_max_index();

    Ref start_time = orv::call_method(scope.time.get(), n_time, {});
    Ref label = orv::new_str("Orvane");
    scope.initial_balance = orv::round_to(initial_balance, 2);
    scope.balance = scope.initial_balance;
    Ref max_loss = orv::round_to(max_loss_arg, 2);
    Ref goal = orv::round_to(goal_arg, 2);

    wait_while_light(scope);
    Ref live_graph;
    if (orv::truth(live_stats)) live_graph = open_chart(scope, label.get());

    // By name: most members are PyObject*, and a swap would still compile.
    Loop loop{.scope = scope,
              .base_unit = base_unit,
              .live_stats = live_stats,
              .label = label.get(),
              .live_graph = live_graph.get(),
              .winning_numbers = winning_numbers.get(),
              .fib = fib.get(),
              .goal = goal.get(),
              .max_loss = max_loss.get()};
    loop.run();

    live::PlayEnd end{.base_unit = base_unit,
                      .goal = goal.get(),
                      .max_loss = max_loss.get(),
                      .to_addr = to_addr,
                      .live_stats = live_stats,
                      .spin = loop.spin,
                      .spins = loop.spins.get(),
                      .balances = loop.balances.get(),
                      .label = label.get(),
                      .live_graph = live_graph.get(),
                      .start_time = start_time.get(),
                      .datetime = datetime.get()};
    live::finish_play(scope, end);
    return Ref::borrow(Py_None);
}

}  // namespace orvane
