// Small, exact doors into the interpreter: name look-ups at the moment of use, calls,
// comparisons and the built-in conversions, each throwing PyError on failure.
#pragma once

#include "orvane/ref.hpp"

#include <initializer_list>
#include <span>

namespace orv {

// An interned str made once per process (the modules live in one interpreter only).
class Name {
public:
    explicit constexpr Name(const char* text) noexcept : text_(text) {}
    PyObject* get() const;  // borrowed
    const char* text() const noexcept { return text_; }

private:
    const char* text_;
    mutable PyObject* interned_ = nullptr;
};

// `name` looked up in `module`'s globals, then in the builtins; NameError when neither has it.
Ref lookup_global(PyObject* module, const Name& name);
// `name` from the builtins module.
Ref lookup_builtin(const Name& name);

Ref getattr(PyObject* obj, const Name& name);
Ref call(PyObject* callable, std::initializer_list<PyObject*> args);
Ref call_method(PyObject* obj, const Name& name, std::initializer_list<PyObject*> args);
// `module_global.attr(args...)`, with the global looked up now.
Ref call_global_attr(PyObject* module, const Name& global, const Name& attr,
                     std::initializer_list<PyObject*> args);

// The interpreter's truth test and rich comparisons (no identity shortcut).
bool truth(PyObject* obj);
Ref compare(PyObject* a, PyObject* b, int op);
bool compare_true(PyObject* a, PyObject* b, int op);

// `import name` / `from name import attr`, as the statements do them, via builtins.__import__.
Ref import_module(PyObject* module_globals, const char* name);
Ref import_from(PyObject* module_globals, const char* name, const char* attr);

// Built-in conversions and rounding, as `int(x)`, `float(x)`, `str(x)`, `round(x, n)`.
Ref to_int(PyObject* x);
Ref to_float(PyObject* x);
Ref to_str(PyObject* x);
Ref round_to(PyObject* x, int ndigits);
// The interpreter's `a + b`, `a - b`, `a * b`.
Ref num_add(PyObject* a, PyObject* b);
Ref num_sub(PyObject* a, PyObject* b);
Ref num_mul(PyObject* a, PyObject* b);

Ref new_int(long long v);
Ref new_float(double v);
Ref new_str(const char* s);
// `[convert(x) for x in iterable]`.
Ref convert_each(PyObject* iterable, Ref (*convert)(PyObject*));
// A new list holding `items` (each gets a reference of its own).
Ref new_list(std::initializer_list<PyObject*> items);
// A new list of ints.
Ref new_int_list(std::span<const int> values);

// builtins.print(text), looked up at the moment of printing.
void print_line(const char* text);

}  // namespace orv
