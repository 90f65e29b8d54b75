// The Orvane module: its frame, its load-time imports and its six exported functions.

#include "orvane.hpp"

#include "orvane/module_frame.hpp"

#include <cstring>
#include <string>

namespace orvane {
namespace {

orv::ModuleFrame frame;

// ---- exported entries: bind, run the work, one error boundary each ----

PyObject* entry_read_data_from_file(PyObject*, PyObject* file_path) {
    return orv::run_at_boundary("Orvane.read_data_from_file",
                                [&] { return read_data_from_file(file_path); });
}

PyObject* entry_process_orvane_data(PyObject*, PyObject* data) {
    return orv::run_at_boundary("Orvane.process_orvane_data",
                                [&] { return process_orvane_data(data); });
}

const orv::Signature<11> strategy_sig{
    "Orvane_Strategy", "Orvane.Orvane_Strategy",
    {"casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss", "number",
     "to_addr", "version", "liveStats"}};

PyObject* entry_strategy(PyObject*, PyObject* args, PyObject* kw) {
    return orv::call_with_bound_arguments(strategy_sig, args, kw,
                                          [](const orv::Bound<11>& a) { return play_live(a); });
}

const orv::Signature<4> simulator_sig{
    "Orvane_Simulator", "Orvane.Orvane_Simulator",
    {"base_unit", "initial_balance", "goal", "max_loss"}};

PyObject* entry_simulator(PyObject*, PyObject* args, PyObject* kw) {
    return orv::call_with_bound_arguments(simulator_sig, args, kw, [](const orv::Bound<4>& a) {
        return simulate_run(a[0], a[1], a[2], a[3]);
    });
}

const orv::Signature<6> percentage_sig{
    "Orvane_Percentage", "Orvane.Orvane_Percentage",
    {"base_unit", "initial_balance", "goal", "max_loss", "username", "already_checked"}};

PyObject* entry_percentage(PyObject*, PyObject* args, PyObject* kw) {
    return orv::call_with_bound_arguments(percentage_sig, args, kw, [](const orv::Bound<6>& a) {
        return estimate_percentage(a[0], a[1], a[2], a[3], a[4], a[5]);
    });
}

const orv::Signature<7> optimal_sig{
    "Orvane_Optimal_Base_Unit", "Orvane.Orvane_Optimal_Base_Unit",
    {"casino", "table", "currency", "initial_balance", "goal", "max_loss", "username"}};

PyObject* entry_optimal(PyObject*, PyObject* args, PyObject* kw) {
    return orv::call_with_bound_arguments(optimal_sig, args, kw, [](const orv::Bound<7>& a) {
        return find_optimal_base_unit(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    });
}

// Tuple and dict: see orvane/arguments.hpp.
constexpr int with_keywords = METH_VARARGS | METH_KEYWORDS;

PyCFunction as_method(PyCFunctionWithKeywords f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// Each ml_doc starts with "name(parameters)\n--\n\n": the interpreter reads the signature
// from it (inspect.signature, help()) and shows only what follows as __doc__, here nothing,
// except for process_orvane_data, whose docstring module_body appends.
constexpr const char process_orvane_data_signature[] = "process_orvane_data(data, /)\n--\n\n";

// In binding order; the interpreter keeps pointers to these for the life of the process.
PyMethodDef functions[] = {
    {"read_data_from_file", entry_read_data_from_file, METH_O,
     "read_data_from_file(file_path, /)\n--\n\n"},
    {"process_orvane_data", entry_process_orvane_data, METH_O, process_orvane_data_signature},
    {"Orvane_Strategy", as_method(entry_strategy), with_keywords,
     "Orvane_Strategy(casino, table, currency, base_unit, initial_balance, goal, max_loss, "
     "number, to_addr, version, liveStats)\n--\n\n"},
    {"Orvane_Simulator", as_method(entry_simulator), with_keywords,
     "Orvane_Simulator(base_unit, initial_balance, goal, max_loss)\n--\n\n"},
    {"Orvane_Percentage", as_method(entry_percentage), with_keywords,
     "Orvane_Percentage(base_unit, initial_balance, goal, max_loss, username, "
     "already_checked)\n--\n\n"},
    {"Orvane_Optimal_Base_Unit",
     as_method(entry_optimal), with_keywords,
     "Orvane_Optimal_Base_Unit(casino, table, currency, initial_balance, goal, max_loss, "
     "username)\n--\n\n"},
};

// ---- the module body ----

struct Import {
    const char* module;
    const char* attr;   // nullptr: `import module`; else `from module import attr`
    const char* bound;  // the global it is bound to
};

// Bound at every load, used or not: a load without any of them must fail.
constexpr Import imports[] = {
    {"Rotanda", nullptr, "Rotanda"},
    {"numpy", nullptr, "np"},
    {"time", nullptr, "time"},
    {"random", nullptr, "random"},
    {"Live_Graph", nullptr, "Live_Graph"},
    {"Quillon_Roulette", nullptr, "Quillon_Roulette"},
    {"os", nullptr, "os"},
    {"tkinter", nullptr, "tk"},
    {"json", nullptr, "json"},
    {"tkinter", "messagebox", "messagebox"},
    {"datetime", "datetime", "datetime"},
    {"tkinter", "simpledialog", "simpledialog"},
};

void module_body(PyObject* module) {
    PyObject* globals = PyModule_GetDict(module);
    for (const Import& im : imports) {
        Ref value = im.attr ? orv::import_from(globals, im.module, im.attr)
                            : orv::import_module(globals, im.module);
        orv::check(PyDict_SetItemString(globals, im.bound, value.get()));
    }
    Ref modname = orv::new_str("Orvane");
    // Made once per process and kept to its end, as the method table is.
    static const std::string process_doc =
        std::string(process_orvane_data_signature) + process_orvane_data_doc;
    for (PyMethodDef& def : functions) {
        if (def.ml_meth == reinterpret_cast<PyCFunction>(entry_process_orvane_data))
            def.ml_doc = process_doc.c_str();
        Ref fn = Ref::steal(PyCFunction_NewEx(&def, nullptr, modname.get()));
        orv::check(PyDict_SetItemString(globals, def.ml_name, fn.get()));
    }
}

}  // namespace

PyObject* module() { return orv::frame_module(frame); }

bool is_own_function(PyObject* fn, const char* name) {
    if (!PyCFunction_CheckExact(fn) || PyCFunction_GET_SELF(fn)) return false;
    const PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(fn)->m_ml;
    for (const PyMethodDef& own : functions)
        if (def == &own) return std::strcmp(own.ml_name, name) == 0;
    return false;
}

}  // namespace orvane

PyMODINIT_FUNC PyInit_Orvane(void) {
    return orv::init_module_frame(orvane::frame, "Orvane", orvane::module_body, false);
}
