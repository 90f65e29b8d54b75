// The error boundary: the one place per exported function where a C++ exception becomes
// the interpreter's NULL return, with a traceback entry naming the function.
#pragma once

#include "orvane/ref.hpp"

#include <new>
#include <source_location>

namespace orv {

// Adds a traceback entry `name` (shown as "in <name>") to the exception that is set.
void add_traceback_entry(const char* name, const char* file, int line) noexcept;

// Turns any exception escaping `work` into a set Python error. Never throws.
void set_error_from_current_exception() noexcept;

// Runs `work` (which returns a Ref) and hands the result to the interpreter. On failure the
// error propagates unchanged, plus one traceback entry named `entry`.
template <class Work>
PyObject* run_at_boundary(const char* entry, Work&& work,
                          std::source_location where = std::source_location::current()) noexcept {
    try {
        return work().release();
    } catch (...) {
        set_error_from_current_exception();
    }
    add_traceback_entry(entry, where.file_name(), static_cast<int>(where.line()));
    return nullptr;
}

}  // namespace orv
