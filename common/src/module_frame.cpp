#include "orvane/module_frame.hpp"

#include "orvane/boundary.hpp"

#include <string>

namespace orv {
namespace {

ModuleFrame& frame_of(PyModuleDef* def) { return *reinterpret_cast<ModuleFrame*>(def); }

// Copies one spec attribute into the module namespace; a missing attribute is skipped.
int copy_spec_attribute(PyObject* spec, PyObject* dict, const char* from, const char* to,
                        bool none_too) {
    PyObject* value = PyObject_GetAttrString(spec, from);
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        return 0;
    }
    int rc = 0;
    if (none_too || value != Py_None) rc = PyDict_SetItemString(dict, to, value);
    Py_DECREF(value);
    return rc;
}

PyObject* create_module(PyObject* spec, PyModuleDef* def) {
    ModuleFrame& frame = frame_of(def);
    const std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (frame.interpreter == -1) {
        frame.interpreter = current;
    } else if (frame.interpreter != current) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return nullptr;
    }
    if (frame.module) return Py_NewRef(frame.module);

    PyObject* name = PyObject_GetAttrString(spec, "name");
    if (!name) return nullptr;
    PyObject* module = PyModule_NewObject(name);
    Py_DECREF(name);
    if (!module) return nullptr;
    PyObject* dict = PyModule_GetDict(module);
    if (copy_spec_attribute(spec, dict, "loader", "__loader__", true) < 0 ||
        copy_spec_attribute(spec, dict, "origin", "__file__", true) < 0 ||
        copy_spec_attribute(spec, dict, "parent", "__package__", true) < 0 ||
        copy_spec_attribute(spec, dict, "submodule_search_locations", "__path__", false) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}

int register_in_sys_modules(const char* name, PyObject* module) {
    PyObject* modules = PyImport_GetModuleDict();  // borrowed
    PyObject* key = PyUnicode_FromString(name);
    if (!key) return -1;
    int rc = PyDict_Contains(modules, key);
    if (rc == 0) rc = PyDict_SetItem(modules, key, module);
    Py_DECREF(key);
    return rc < 0 ? -1 : 0;
}

int execute_module(PyObject* module) {
    PyModuleDef* def = PyModule_GetDef(module);
    if (!def) return -1;
    ModuleFrame& frame = frame_of(def);
    if (frame.module) {
        if (frame.module == module) return 0;
        PyErr_Format(PyExc_RuntimeError,
                     "Module '%s' has already been imported. Re-initialisation is not supported.",
                     frame.name);
        return -1;
    }
    frame.module = Py_NewRef(module);
    try {
        if (frame.registers_itself && register_in_sys_modules(frame.name, module) < 0)
            throw PyError();
        frame.body(module);
        return 0;
    } catch (...) {
        set_error_from_current_exception();
    }
    const std::string entry = std::string("init ") + frame.name;
    if (PyErr_Occurred()) {
        add_traceback_entry(entry.c_str(), __FILE__, __LINE__);
    } else {
        PyErr_SetString(PyExc_ImportError, entry.c_str());
    }
    Py_CLEAR(frame.module);
    return -1;
}

}  // namespace

PyObject* init_module_frame(ModuleFrame& frame, const char* name, void (*body)(PyObject*),
                            bool registers_itself) noexcept {
    // The interpreter may ask for the definition again (a re-import after removal from
    // sys.modules): hand out the same one, untouched.
    if (frame.name) return PyModuleDef_Init(&frame.def);
    frame.name = name;
    frame.body = body;
    frame.registers_itself = registers_itself;
    frame.slots[0] = {Py_mod_create, reinterpret_cast<void*>(&create_module)};
    frame.slots[1] = {Py_mod_exec, reinterpret_cast<void*>(&execute_module)};
    // Declared so that a second interpreter reaches our own creation step, which refuses it
    // with a message that says why (the state is per process).
    frame.slots[2] = {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED};
    frame.slots[3] = {0, nullptr};
    frame.def = {
        PyModuleDef_HEAD_INIT,
        name,     // m_name
        nullptr,  // m_doc: the modules carry no docstring
        0,        // m_size: state is per process, not per module object
        nullptr,  // m_methods: functions are bound while the module executes
        frame.slots,
        nullptr, nullptr, nullptr,
    };
    return PyModuleDef_Init(&frame.def);
}

PyObject* frame_module(const ModuleFrame& frame) noexcept { return frame.module; }

}  // namespace orv
