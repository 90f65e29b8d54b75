// Argument binding for exported functions of several parameters: every parameter required,
// each by position or by keyword, nothing else accepted.
//
// The host-facing functions take the interpreter's tuple-and-dict calling convention
// (METH_VARARGS | METH_KEYWORDS): only so does a function see the keyword dictionary as the
// caller passed it, and refuse a key that is not a string with its own message (under
// vectorcall the interpreter refuses `f(**{1: 2})` itself, in words that name no function).
// The vectorcall form stays for functions that need no such message.
#pragma once

#include "orvane/boundary.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace orv {

// Binds the arguments of a call to `count` parameters named `params` into `out` (borrowed from
// the call's own), raising the TypeError the host expects when they do not fit. Vectorcall:
// `args`, `nargs` and `kwnames` as the interpreter passes them.
void bind_arguments(const char* function, const char* const* params, Py_ssize_t count,
                    PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out);
// Tuple and dict: `kwargs` may be null.
void bind_arguments(const char* function, const char* const* params, Py_ssize_t count,
                    PyObject* args, PyObject* kwargs, PyObject** out);

template <std::size_t N>
struct Signature {
    const char* name;   // bare function name, as the messages show it
    const char* entry;  // traceback entry, "<module>.<name>"
    std::array<const char*, N> params;
};

template <std::size_t N>
using Bound = std::array<PyObject*, N>;

// The whole body of an exported function: bind, run the work, convert errors once.
// Vectorcall form.
template <std::size_t N, class Work>
PyObject* call_with_bound_arguments(const Signature<N>& sig, PyObject* const* args,
                                    Py_ssize_t nargs, PyObject* kwnames, Work&& work,
                                    std::source_location where = std::source_location::current()) noexcept {
    return run_at_boundary(
        sig.entry,
        [&]() -> Ref {
            Bound<N> bound{};
            bind_arguments(sig.name, sig.params.data(), static_cast<Py_ssize_t>(N), args,
                           PyVectorcall_NARGS(nargs), kwnames, bound.data());
            return work(bound);
        },
        where);
}

// Tuple-and-dict form.
template <std::size_t N, class Work>
PyObject* call_with_bound_arguments(const Signature<N>& sig, PyObject* args, PyObject* kwargs,
                                    Work&& work,
                                    std::source_location where = std::source_location::current()) noexcept {
    return run_at_boundary(
        sig.entry,
        [&]() -> Ref {
            Bound<N> bound{};
            bind_arguments(sig.name, sig.params.data(), static_cast<Py_ssize_t>(N), args, kwargs,
                           bound.data());
            // A caller that keeps the dict may change it while the work calls back into
            // interpreter code: the work's arguments are held here for its whole length.
            std::array<Ref, N> held;
            for (std::size_t i = 0; i < N; ++i) held[i] = Ref::borrow(bound[i]);
            return work(bound);
        },
        where);
}

}  // namespace orv
