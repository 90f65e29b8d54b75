// The end of a live play: the last chart point, the outcome, what the host keeps and the report.

#include "live_scope.hpp"

namespace orvane::live {
namespace {

const orv::Name n_update_graph("update_graph"), n_keep_alive("keep_alive"), n_run("run"),
    n_time("time"), n_now("now"), n_date("date"), n_strftime("strftime"),
    n_format_time("format_time"), n_save_balance("save_balance"), n_save_data("save_data"),
    n_send_email("send_email"), n_from_addr("from_addr"), n_os("os"), n_getenv("getenv"),
    n_rotanda("Rotanda");

// Judged on the final balance alone, whichever stop test ended the loop.
const char* outcome_of(const LiveScope& scope, const PlayEnd& end) {
    PyObject* balance = scope.balance.get();
    Ref target = Ref::steal(PyNumber_Add(scope.initial_balance.get(), end.goal));
    if (orv::compare_true(balance, target.get(), Py_GE)) return "Won";
    Ref floor = Ref::steal(PyNumber_Subtract(scope.initial_balance.get(), end.max_loss));
    if (orv::compare_true(balance, floor.get(), Py_LT)) return "Lost";
    if (orv::compare_true(balance, scope.initial_balance.get(), Py_EQ)) return "Tied";
    return "Table Limit";
}

// The report's sender: ORVANE_FROM_ADDR as the process sees it now; unset or empty leaves
// the choice to the host (None).
Ref sender_address() {
    Ref name = orv::new_str("ORVANE_FROM_ADDR");
    Ref value = orv::call_global_attr(module(), n_os, n_getenv, {name.get()});
    if (value.get() == Py_None || !orv::truth(value.get())) return Ref::borrow(Py_None);
    return value;
}

void show_final_point(const PlayEnd& end) {
    if (!orv::truth(end.live_stats)) return;
    Ref no_stake = orv::new_int(0);
    PyObject* graph = chart(end.live_graph);
    orv::call_method(graph, n_update_graph, {end.label, end.spins, end.balances, no_stake.get()});
    orv::call_method(graph, n_keep_alive, {});
}

}  // namespace

void finish_play(const LiveScope& scope, const PlayEnd& end) {
    Ref last_spin = orv::new_int(end.spin - 1);
    orv::check(PyList_Append(end.spins, last_spin.get()));
    orv::check(PyList_Append(end.balances, scope.balance.get()));
    show_final_point(end);

    Ref outcome = orv::new_str(outcome_of(scope, end));

    Ref end_time = orv::call_method(scope.time.get(), n_time, {});
    Ref elapsed = Ref::steal(PyNumber_Subtract(end_time.get(), end.start_time));
    Ref seconds = orv::to_int(elapsed.get());
    Ref total_time = rotanda(n_format_time, {seconds.get()});

    Ref now = orv::call_method(end.datetime, n_now, {});
    Ref today = orv::call_method(now.get(), n_date, {});
    Ref date_format = orv::new_str("%d/%m/%Y");
    Ref formatted_date = orv::call_method(today.get(), n_strftime, {date_format.get()});

    rotanda(n_save_balance, {end.spins});
    rotanda(n_save_balance, {end.balances});

    Ref strategy = orv::new_str("Orvane");
    Ref record = orv::new_list({formatted_date.get(), scope.casino.get(), strategy.get(),
                                end.base_unit, scope.initial_balance.get(), end.goal,
                                scope.balance.get(), outcome.get(), total_time.get()});
    rotanda(n_save_data, {record.get()});

    // The report lists balance before goal; the record above has them the other way round.
    Ref host = orv::lookup_global(module(), n_rotanda);
    Ref send = orv::getattr(host.get(), n_send_email);
    Ref from_addr = sender_address();
    call_with_keyword(send.get(),
                      {scope.casino.get(), scope.table.get(), end.to_addr, outcome.get(),
                       scope.currency.get(), end.base_unit, scope.initial_balance.get(),
                       scope.balance.get(), end.goal, total_time.get(), strategy.get()},
                      n_from_addr, from_addr.get());

    if (orv::truth(end.live_stats)) orv::call_method(chart(end.live_graph), n_run, {});
}

}  // namespace orvane::live
