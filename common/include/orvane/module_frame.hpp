// The multi-phase module frame shared by both modules: one module object per process, in
// one interpreter per process, created and executed once.
#pragma once

#include "orvane/ref.hpp"

#include <cstdint>

namespace orv {

struct ModuleFrame {
    // Must stay first: the interpreter hands our slots a PyModuleDef*, which is this frame.
    PyModuleDef def;
    PyModuleDef_Slot slots[4];

    const char* name;                  // the module's import name
    void (*body)(PyObject* module);    // the module body; throws PyError on failure
    bool registers_itself;             // body runs with the module already in sys.modules

    PyObject* module = nullptr;        // the process's module object, once executed
    std::int64_t interpreter = -1;     // the interpreter the module was first created in
};

// Prepares `frame` for PyModuleDef_Init and returns it as a definition.
PyObject* init_module_frame(ModuleFrame& frame, const char* name, void (*body)(PyObject*),
                            bool registers_itself) noexcept;

// The process's module object (borrowed), once the module has executed.
PyObject* frame_module(const ModuleFrame& frame) noexcept;

}  // namespace orv
