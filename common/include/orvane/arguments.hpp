// Argument binding for exported functions of several parameters (vectorcall convention):
// every parameter required, each by position or by keyword, nothing else accepted.
#pragma once

#include "orvane/boundary.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace orv {

// Binds `args`/`kwnames` to `count` parameters named `params` into `out` (borrowed
// references), raising the TypeError the host expects when they do not fit.
void bind_arguments(const char* function, const char* const* params, Py_ssize_t count,
                    PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out);

template <std::size_t N>
struct Signature {
    const char* name;   // bare function name, as the messages show it
    const char* entry;  // traceback entry, "<module>.<name>"
    std::array<const char*, N> params;
};

template <std::size_t N>
using Bound = std::array<PyObject*, N>;

// The whole body of an exported function: bind, run the work, convert errors once.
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

}  // namespace orv
