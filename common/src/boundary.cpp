#include "orvane/boundary.hpp"

#include <cstring>
#include <exception>

namespace orv {

void add_traceback_entry(const char* name, const char* file, int line) noexcept {
    // Show the source file by its base name: build paths mean nothing to a host's user.
    const char* base = std::strrchr(file, '/');
    _PyTraceback_Add(name, base ? base + 1 : file, line);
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
