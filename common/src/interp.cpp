/*
 * Wraps the interpreter's C API so that results come back as owned references and a failed call
 * becomes a thrown PyError with the interpreter's error still set. Name look-ups feed the calls: a
 * global is sought in the module, then in the builtins, and the object found goes to the call
 * helpers, which the imports, rounding and printing also use. State that outlives a call is the
 * interned string in each Name and the cached round function, both filled on first use.
 * Temporaries are held in Ref, so a throw midway releases them.
 */
#include "orvane/interp.hpp"

#include <vector>

namespace orv {

PyObject* Name::get() const {
    // If interning fails, check throws before the assignment, so the field stays null and the next
    // call tries again.
    if (!interned_) interned_ = check(PyUnicode_InternFromString(text_));  // kept for the process
    return interned_;
}

namespace {

PyObject* builtins_dict() {
    PyObject* b = PyEval_GetBuiltins();  // borrowed; the current frame's, else the interpreter's
    if (!b) throw_error();
    return b;
}

}  // namespace

Ref lookup_builtin(const Name& name) {
    PyObject* v = PyDict_GetItemWithError(builtins_dict(), name.get());
    if (!v) {
        // A null from the dict look-up means either a missing key or a failed look-up; NameError
        // is set only for the former, so a real error is not overwritten.
        if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.get());
        throw_error();
    }
    return Ref::borrow(v);
}

Ref lookup_global(PyObject* module, const Name& name) {
    PyObject* dict = PyModule_GetDict(module);  // borrowed
    PyObject* v = PyDict_GetItemWithError(dict, name.get());
    if (v) return Ref::borrow(v);
    // A failed look-up must stop here: going on to the builtins would run with an error set and
    // could hide it.
    if (PyErr_Occurred()) throw_error();
    return lookup_builtin(name);
}

Ref getattr(PyObject* obj, const Name& name) { return Ref::steal(PyObject_GetAttr(obj, name.get())); }

Ref call(PyObject* callable, std::initializer_list<PyObject*> args) {
    return Ref::steal(PyObject_Vectorcall(callable, const_cast<PyObject* const*>(args.begin()),
                                          args.size(), nullptr));
}

Ref call_method(PyObject* obj, const Name& name, std::initializer_list<PyObject*> args) {
    std::vector<PyObject*> stack;
    stack.reserve(args.size() + 1);
    stack.push_back(obj);
    stack.insert(stack.end(), args.begin(), args.end());
    // The count includes obj, so two arguments give 3. The offset flag lets the callee overwrite
    // the first slot for a while, which the vector, being a writable copy, allows.
    return Ref::steal(PyObject_VectorcallMethod(
        name.get(), stack.data(), stack.size() | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

Ref call_global_attr(PyObject* module, const Name& global, const Name& attr,
                     std::initializer_list<PyObject*> args) {
    Ref owner = lookup_global(module, global);
    Ref fn = getattr(owner.get(), attr);
    return call(fn.get(), args);
}

bool truth(PyObject* obj) { return check(PyObject_IsTrue(obj)) != 0; }

Ref compare(PyObject* a, PyObject* b, int op) { return Ref::steal(PyObject_RichCompare(a, b, op)); }

bool compare_true(PyObject* a, PyObject* b, int op) {
    Ref r = compare(a, b, op);
    // A rich comparison may return any object, not just a bool; only such other results need the
    // truth test, which can run Python code and fail.
    if (r.get() == Py_True) return true;
    if (r.get() == Py_False) return false;
    return truth(r.get());
}

namespace {

Ref import_with_fromlist(PyObject* module_globals, const char* name, PyObject* fromlist) {
    static const Name dunder_import("__import__");
    Ref importer = lookup_builtin(dunder_import);
    Ref modname = new_str(name);
    Ref level = new_int(0);
    // Level 0 asks for an absolute import.
    return call(importer.get(), {modname.get(), module_globals, Py_None, fromlist, level.get()});
}

}  // namespace

Ref import_module(PyObject* module_globals, const char* name) {
    // With no fromlist, __import__ returns the top package: for "a.b" the result is a, not a.b.
    return import_with_fromlist(module_globals, name, Py_None);
}

Ref import_from(PyObject* module_globals, const char* name, const char* attr) {
    Ref attr_name = new_str(attr);
    Ref fromlist = Ref::steal(PyTuple_Pack(1, attr_name.get()));
    // The non-empty fromlist makes __import__ return the named module itself, so "a.b" gives a.b.
    Ref owner = import_with_fromlist(module_globals, name, fromlist.get());
    PyObject* v = PyObject_GetAttr(owner.get(), attr_name.get());
    if (v) return Ref::steal(v);
    // Only a missing attribute leads to the fallback; other errors propagate. The clearing that
    // follows matters, since the later PyErr_Occurred test would otherwise see the old error.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_error();
    PyErr_Clear();
    // As the statement does: a submodule may be in sys.modules without being an attribute yet.
    Ref full = Ref::steal(PyUnicode_FromFormat("%s.%s", name, attr));
    PyObject* sub = PyDict_GetItemWithError(PyImport_GetModuleDict(), full.get());
    if (sub) return Ref::borrow(sub);
    if (!PyErr_Occurred()) PyErr_Format(PyExc_ImportError, "cannot import name %R", attr_name.get());
    throw_error();
}

Ref to_int(PyObject* x) {
    return Ref::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyLong_Type), x));
}
Ref to_float(PyObject* x) {
    return Ref::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyFloat_Type), x));
}
Ref to_str(PyObject* x) { return Ref::steal(PyObject_Str(x)); }

Ref round_to(PyObject* x, int ndigits) {
    // The interpreter's own round(), fetched once: a host that rebinds builtins.round does not
    // change how amounts are rounded.
    static PyObject* builtin_round = nullptr;
    if (!builtin_round) {
        Ref builtins = Ref::steal(PyImport_ImportModule("builtins"));
        builtin_round = check(PyObject_GetAttrString(builtins.get(), "round"));
    }
    // The digit count is passed even when it is 0, so a float stays a float: 2.5 gives 2.0, where
    // round(2.5) gives the int 2.
    Ref n = new_int(ndigits);
    return call(builtin_round, {x, n.get()});
}

Ref num_add(PyObject* a, PyObject* b) { return Ref::steal(PyNumber_Add(a, b)); }
Ref num_sub(PyObject* a, PyObject* b) { return Ref::steal(PyNumber_Subtract(a, b)); }
Ref num_mul(PyObject* a, PyObject* b) { return Ref::steal(PyNumber_Multiply(a, b)); }

Ref new_int(long long v) { return Ref::steal(PyLong_FromLongLong(v)); }
Ref new_float(double v) { return Ref::steal(PyFloat_FromDouble(v)); }
Ref new_str(const char* s) { return Ref::steal(PyUnicode_FromString(s)); }

Ref convert_each(PyObject* iterable, Ref (*convert)(PyObject*)) {
    Ref out = Ref::steal(PyList_New(0));
    Ref items = Ref::steal(PyObject_GetIter(iterable));
    while (PyObject* next = PyIter_Next(items.get())) {
        Ref item = Ref::steal(next);
        Ref converted = convert(item.get());
        check(PyList_Append(out.get(), converted.get()));
    }
    // PyIter_Next returns null both at the end and on an error, so the loop's exit alone does not
    // prove that the iterable was read through.
    if (PyErr_Occurred()) throw_error();
    return out;
}

Ref new_list(std::initializer_list<PyObject*> items) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t i = 0;
    // PyList_SET_ITEM steals a reference, hence the new one for each borrowed item.
    for (PyObject* item : items) PyList_SET_ITEM(list.get(), i++, Py_NewRef(item));
    return list;
}

Ref new_int_list(std::span<const int> values) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    Py_ssize_t i = 0;
    for (int v : values) PyList_SET_ITEM(list.get(), i++, new_int(v).release());
    return list;
}

void print_line(const char* text) {
    static const Name print_name("print");
    Ref print = lookup_builtin(print_name);
    Ref line = new_str(text);
    call(print.get(), {line.get()});
}

}  // namespace orv
