#include "orvane/boundary.hpp"

#include <frameobject.h>  // PyFrame_New

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace orv {
namespace {

// The part of a source path after its last folder separator, '/' or '\\' (a Windows build
// names its sources either way): build paths mean nothing to a host's user.
constexpr const char* base_name(const char* path) noexcept {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

static_assert(std::string_view(base_name("/src/orvane/common/src/boundary.cpp")) == "boundary.cpp");
static_assert(std::string_view(base_name("C:\\src\\orvane\\strategy\\module.cpp")) == "module.cpp");
static_assert(std::string_view(base_name("D:/orvane\\installer/module.cpp")) == "module.cpp");
static_assert(std::string_view(base_name("module.cpp")) == "module.cpp");

// One empty code object per entry, kept for the process: an entry's name, file and line are
// fixed at its call site, so there are only a few, and a cached code object spares each
// failing call two new strings (which newer interpreters intern, then drop again).
struct EntryCode {
    std::string name;
    std::string file;
    int line;
    PyObject* code;
};

std::vector<EntryCode> entry_codes;
std::int64_t entry_codes_interpreter = -1;  // objects belong to the interpreter that made them

// A new reference to the code object for this entry, or nullptr with an error set.
PyObject* entry_code(const char* name, const char* file, int line) noexcept {
    const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    const bool cacheable = entry_codes_interpreter == -1 || entry_codes_interpreter == interpreter;
    if (cacheable) {
        for (const EntryCode& e : entry_codes)
            if (e.line == line && e.name == name && e.file == file) return Py_NewRef(e.code);
    }
    PyObject* code = reinterpret_cast<PyObject*>(PyCode_NewEmpty(file, name, line));
    if (!code || !cacheable) return code;
    try {
        entry_codes.push_back({name, file, line, Py_NewRef(code)});
        entry_codes_interpreter = interpreter;
    } catch (...) {
        Py_DECREF(code);  // the reference the cache would have held; the entry still goes out
    }
    return code;
}

}  // namespace

// The traceback entry is a frame of an empty code object, as the interpreter makes its own
// for C code, built from its public API on every version.
void add_traceback_entry(const char* name, const char* file, int line) noexcept {
    // Nothing may run with the exception set (a file-system codec can be Python code).
    PyObject* raised = PyErr_GetRaisedException();
    if (!raised) return;
    PyObject* code = entry_code(name, base_name(file), line);
    PyObject* globals = code ? PyDict_New() : nullptr;
    PyFrameObject* frame =
        globals ? PyFrame_New(PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(code), globals,
                              nullptr)
                : nullptr;
    Py_XDECREF(globals);
    Py_XDECREF(code);
    if (!frame) {
        // The entry could not be made: that failure goes out, with the original as its context.
        PyObject* failure = PyErr_GetRaisedException();
        if (failure) {
            PyException_SetContext(failure, raised);
            PyErr_SetRaisedException(failure);
        } else {
            PyErr_SetRaisedException(raised);
        }
        return;
    }
    PyErr_SetRaisedException(raised);
    PyTraceBack_Here(frame);
    Py_DECREF(frame);
}

void set_error_from_current_exception() noexcept {
    try {
        throw;
    } catch (const PyError&) {
        // Already set by whoever threw.
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
    }
}

}  // namespace orv
