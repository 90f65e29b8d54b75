// Owned references and the "a Python error is set" exception.
//
// Rules of use:
//  - `Ref` owns exactly one reference and releases it when it goes away. Build it with
//    `Ref::steal(p)` from a new reference the C API handed over (a NULL there means an
//    error is set and throws `PyError`), or `Ref::borrow(p)` to take a reference of our own.
//  - A bare `PyObject*` is a borrowed handle: never decref it.
//  - `PyError` is thrown only while the interpreter has an error set; it carries nothing,
//    the error stays in the interpreter until the one boundary per exported function
//    returns NULL. `check()` turns the C API's NULL / -1 into that exception.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cassert>
#include <exception>
#include <utility>

namespace orv {

class PyError final : public std::exception {
public:
    PyError() noexcept { assert(PyErr_Occurred()); }
    const char* what() const noexcept override { return "a Python exception is set"; }
};

// Throws PyError; an error must already be set.
[[noreturn]] inline void throw_error() { throw PyError(); }

// Sets a Python exception and throws.
[[noreturn]] inline void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw PyError();
}

// The C API's "error" results turned into PyError.
inline PyObject* check(PyObject* p) {
    if (!p) throw PyError();
    return p;
}
inline int check(int rc) {
    if (rc < 0) throw PyError();
    return rc;
}
inline Py_ssize_t check_size(Py_ssize_t n) {
    if (n < 0 && PyErr_Occurred()) throw PyError();
    return n;
}

class Ref {
public:
    Ref() noexcept = default;
    Ref(const Ref& o) noexcept : p_(o.p_) { Py_XINCREF(p_); }
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~Ref() { Py_XDECREF(p_); }

    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    // Takes over a new reference; NULL means a Python error is set.
    static Ref steal(PyObject* p) { return Ref(check(p)); }
    // Takes over a new reference that may be NULL without an error (an absent value).
    static Ref steal_or_null(PyObject* p) noexcept { return Ref(p); }
    // Adds a reference of our own to a borrowed one.
    static Ref borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return Ref(p);
    }

    PyObject* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Hands the reference to the caller (for returning to the interpreter).
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    void reset() noexcept { Py_CLEAR(p_); }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

// Holds the currently set exception while cleanup code runs, and puts it back after.
class SavedError {
public:
    SavedError() noexcept : exc_(PyErr_GetRaisedException()) {}
    ~SavedError() { Py_XDECREF(exc_); }
    SavedError(const SavedError&) = delete;
    SavedError& operator=(const SavedError&) = delete;
    // Restores the saved exception. If cleanup raised a new one meanwhile, that one wins and
    // the saved one becomes its context, as a raising `__exit__` does.
    [[noreturn]] void rethrow() noexcept(false) {
        PyObject* exc = std::exchange(exc_, nullptr);
        if (PyObject* later = PyErr_GetRaisedException()) {
            PyException_SetContext(later, exc);  // steals exc
            PyErr_SetRaisedException(later);
        } else {
            PyErr_SetRaisedException(exc);
        }
        throw PyError();
    }

private:
    PyObject* exc_;
};

}  // namespace orv
