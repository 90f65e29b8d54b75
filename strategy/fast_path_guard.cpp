// When the native draws are provably the interpreter's, and what is the module's own function.
//
// `random.randint(0, 36)` calls, through the module `random`, the bound method
// `Random.randint` of the module's generator, which goes through `self.randrange`,
// `self._randbelow` and `self.getrandbits`, and takes one 32-bit output of the twister per
// try. The native path is taken only when every link of that chain is the stock one, seen
// the way the interpreter would look it up now, and no tracer, profiler or monitoring tool
// watches the calls.

#include "fast_path.hpp"


#include <cstring>

namespace orvane::fast {
namespace {

using orv::Name;
const Name n_random("random"), n_randint("randint"), n_randrange("randrange"),
    n_randbelow("_randbelow"), n_getrandbits("getrandbits"), n_getstate("getstate"),
    n_setstate("setstate"), n_inst("_inst"), n_index("_index"), n_name("__name__");

// The stock pieces of one `random.Random` class, found and checked once per class. They are
// kept for the life of the process, like the class itself.
struct StockClass {
    PyTypeObject* cls = nullptr;   // random.Random
    PyTypeObject* base = nullptr;  // _random.Random
    PyObject* globals = nullptr;   // the `random` module's namespace
    PyObject *randint = nullptr, *randrange = nullptr, *randbelow = nullptr;  // functions
    PyObject *randint_code = nullptr, *randrange_code = nullptr, *randbelow_code = nullptr;
    PyObject* randrange_defaults = nullptr;
    PyObject* index = nullptr;  // operator.index, as randrange finds `_index`
    PyObject *getrandbits = nullptr, *getstate = nullptr, *setstate = nullptr;  // descriptors
};

StockClass stock;

bool has_qualname(PyObject* fn, const char* qualname) {
    PyCodeObject* code = reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(fn));
    const char* q = PyUnicode_AsUTF8(code->co_qualname);
    if (!q) orv::throw_error();
    return std::strcmp(q, qualname) == 0;
}

// A plain function of `globals` whose code is the one the class defines under `qualname`.
PyObject* stock_function(PyTypeObject* cls, const Name& name, const char* qualname,
                         PyObject* globals) {
    PyObject* fn = _PyType_Lookup(cls, name.get());
    if (!fn || !PyFunction_Check(fn) || Py_TYPE(fn) != &PyFunction_Type) return nullptr;
    if (PyFunction_GET_GLOBALS(fn) != globals || !has_qualname(fn, qualname)) return nullptr;
    if (PyFunction_GET_KW_DEFAULTS(fn) || PyFunction_GET_CLOSURE(fn)) return nullptr;
    return fn;
}

// A C method of `base` itself: only the type's own definition makes such a descriptor.
PyObject* stock_method(PyTypeObject* cls, PyTypeObject* base, const Name& name) {
    PyObject* d = _PyType_Lookup(cls, name.get());
    if (!d || Py_TYPE(d) != &PyMethodDescr_Type) return nullptr;
    auto* descr = reinterpret_cast<PyMethodDescrObject*>(d);
    if (descr->d_common.d_type != base) return nullptr;
    return std::strcmp(descr->d_method->ml_name, name.text()) == 0 ? d : nullptr;
}

bool is_operator_index(PyObject* fn) {
    if (!fn || !PyCFunction_Check(fn)) return false;
    auto* f = reinterpret_cast<PyCFunctionObject*>(fn);
    if (std::strcmp(f->m_ml->ml_name, "index") != 0 || !f->m_self || !PyModule_Check(f->m_self))
        return false;
    const char* owner = PyModule_GetName(f->m_self);
    if (!owner) orv::throw_error();
    return std::strcmp(owner, "_operator") == 0;
}

// The class exactly as the `random` module defines it over `_random.Random`.
bool is_stock_class_shape(PyTypeObject* cls) {
    if (Py_TYPE(cls) != &PyType_Type || cls->tp_getattro != PyObject_GenericGetAttr) return false;
    PyTypeObject* base = cls->tp_base;
    PyObject* mro = cls->tp_mro;
    if (!base || !mro || !PyTuple_CheckExact(mro) || PyTuple_GET_SIZE(mro) != 3) return false;
    if (PyTuple_GET_ITEM(mro, 0) != reinterpret_cast<PyObject*>(cls) ||
        PyTuple_GET_ITEM(mro, 1) != reinterpret_cast<PyObject*>(base) ||
        PyTuple_GET_ITEM(mro, 2) != reinterpret_cast<PyObject*>(&PyBaseObject_Type))
        return false;
    return std::strcmp(cls->tp_name, "Random") == 0 && std::strcmp(base->tp_name, "_random.Random") == 0;
}

// Finds the stock pieces of `cls`, a class of the module whose namespace is `globals`.
bool learn_class(PyTypeObject* cls, PyObject* globals) {
    if (!is_stock_class_shape(cls)) return false;
    PyObject* module_name = PyDict_GetItemWithError(globals, n_name.get());
    if (!module_name) {
        if (PyErr_Occurred()) orv::throw_error();
        return false;
    }
    if (!PyUnicode_Check(module_name) || PyUnicode_CompareWithASCIIString(module_name, "random") != 0)
        return false;
    StockClass s;
    s.cls = cls;
    s.base = cls->tp_base;
    s.globals = globals;
    s.randint = stock_function(cls, n_randint, "Random.randint", globals);
    s.randrange = stock_function(cls, n_randrange, "Random.randrange", globals);
    s.randbelow = stock_function(cls, n_randbelow, "Random._randbelow_with_getrandbits", globals);
    s.getrandbits = stock_method(cls, s.base, n_getrandbits);
    s.getstate = stock_method(s.base, s.base, n_getstate);
    s.setstate = stock_method(s.base, s.base, n_setstate);
    if (!s.randint || !s.randrange || !s.randbelow || !s.getrandbits || !s.getstate || !s.setstate)
        return false;
    if (PyFunction_GET_DEFAULTS(s.randint) || PyFunction_GET_DEFAULTS(s.randbelow)) return false;
    // randrange(self, start, stop=None, step=1)
    PyObject* defaults = PyFunction_GET_DEFAULTS(s.randrange);
    if (!defaults || !PyTuple_CheckExact(defaults) || PyTuple_GET_SIZE(defaults) != 2 ||
        PyTuple_GET_ITEM(defaults, 0) != Py_None || !PyLong_CheckExact(PyTuple_GET_ITEM(defaults, 1)))
        return false;
    int overflow = 0;
    if (PyLong_AsLongLongAndOverflow(PyTuple_GET_ITEM(defaults, 1), &overflow) != 1 || overflow)
        return false;
    s.randrange_defaults = defaults;
    s.index = PyDict_GetItemWithError(globals, n_index.get());
    if (!s.index && PyErr_Occurred()) orv::throw_error();
    if (!is_operator_index(s.index)) return false;
    s.randint_code = PyFunction_GET_CODE(s.randint);
    s.randrange_code = PyFunction_GET_CODE(s.randrange);
    s.randbelow_code = PyFunction_GET_CODE(s.randbelow);
    // Kept for the life of the process: the pointers above are compared against later.
    for (PyObject* o : {reinterpret_cast<PyObject*>(s.cls), s.globals, s.randint, s.randrange,
                        s.randbelow, s.randint_code, s.randrange_code, s.randbelow_code,
                        s.randrange_defaults, s.index, s.getrandbits, s.getstate, s.setstate})
        Py_INCREF(o);
    stock = s;
    return true;
}

// `self.<name>` of the generator is the stock function bound to it: nothing on the instance
// hides the class's function.
bool bound_to(PyObject* generator, const Name& name, PyObject* fn) {
    Ref m = orv::getattr(generator, name);
    return (Py_TYPE(m.get()) == &PyMethod_Type) && PyMethod_GET_SELF(m.get()) == generator &&
           PyMethod_GET_FUNCTION(m.get()) == fn;
}

bool is_stock_getrandbits(PyObject* generator) {
    Ref m = orv::getattr(generator, n_getrandbits);
    if (!PyCFunction_Check(m.get()) || PyCFunction_GET_SELF(m.get()) != generator) return false;
    auto* descr = reinterpret_cast<PyMethodDescrObject*>(stock.getrandbits);
    return reinterpret_cast<PyCFunctionObject*>(m.get())->m_ml == descr->d_method;
}

// Whether a tool is registered with sys.monitoring: its callbacks, like a tracer, would see
// the interpreted draws and may act on them.
bool monitoring_tool_registered() {
    static PyObject* get_tool = nullptr;  // sys.monitoring.get_tool, kept for the process
    if (!get_tool) {
        Ref sys = Ref::steal(PyImport_ImportModule("sys"));
        Ref monitoring = Ref::steal(PyObject_GetAttrString(sys.get(), "monitoring"));
        get_tool = orv::check(PyObject_GetAttrString(monitoring.get(), "get_tool"));
    }
    for (int tool = 0; tool < 6; ++tool) {
        Ref id = orv::new_int(tool);
        Ref name = orv::call(get_tool, {id.get()});
        if (name.get() != Py_None) return true;
    }
    return false;
}

PyObject* global_or_builtin(PyObject* name) {
    PyObject* v = PyDict_GetItemWithError(PyModule_GetDict(module()), name);
    if (!v && !PyErr_Occurred()) {
        PyObject* builtins = PyEval_GetBuiltins();
        if (builtins) v = PyDict_GetItemWithError(builtins, name);
    }
    if (!v && PyErr_Occurred()) orv::throw_error();
    return v;
}

}  // namespace

PyObject* stock_generator() {
    // A tracer or profiler sees, and may change, every call of the interpreted draws.
    PyThreadState* ts = PyThreadState_Get();
    if (ts->c_tracefunc || ts->c_profilefunc || monitoring_tool_registered()) return nullptr;

    PyObject* rnd = global_or_builtin(n_random.get());
    if (!rnd || !PyModule_CheckExact(rnd)) return nullptr;
    PyObject* globals = PyModule_GetDict(rnd);
    PyObject* randint = PyDict_GetItemWithError(globals, n_randint.get());
    if (!randint) {
        if (PyErr_Occurred()) orv::throw_error();
        return nullptr;
    }
    if (Py_TYPE(randint) != &PyMethod_Type) return nullptr;
    PyObject* generator = PyMethod_GET_SELF(randint);
    PyObject* inst = PyDict_GetItemWithError(globals, n_inst.get());
    if (inst != generator) {
        if (!inst && PyErr_Occurred()) orv::throw_error();
        return nullptr;
    }
    PyTypeObject* cls = Py_TYPE(generator);
    if (stock.cls != cls || stock.globals != globals) {
        if (!learn_class(cls, globals)) return nullptr;
    }
    // The class as learnt, still: same functions, same code, same defaults, same helpers.
    if (!is_stock_class_shape(cls)) return nullptr;
    if (PyMethod_GET_FUNCTION(randint) != stock.randint) return nullptr;
    if (_PyType_Lookup(cls, n_randint.get()) != stock.randint ||
        _PyType_Lookup(cls, n_randrange.get()) != stock.randrange ||
        _PyType_Lookup(cls, n_randbelow.get()) != stock.randbelow ||
        _PyType_Lookup(cls, n_getrandbits.get()) != stock.getrandbits ||
        _PyType_Lookup(stock.base, n_getstate.get()) != stock.getstate ||
        _PyType_Lookup(stock.base, n_setstate.get()) != stock.setstate)
        return nullptr;
    if (PyFunction_GET_CODE(stock.randint) != stock.randint_code ||
        PyFunction_GET_CODE(stock.randrange) != stock.randrange_code ||
        PyFunction_GET_CODE(stock.randbelow) != stock.randbelow_code ||
        PyFunction_GET_DEFAULTS(stock.randrange) != stock.randrange_defaults ||
        PyFunction_GET_DEFAULTS(stock.randint) || PyFunction_GET_DEFAULTS(stock.randbelow) ||
        PyFunction_GET_KW_DEFAULTS(stock.randint) || PyFunction_GET_KW_DEFAULTS(stock.randrange) ||
        PyFunction_GET_KW_DEFAULTS(stock.randbelow))
        return nullptr;
    PyObject* index = PyDict_GetItemWithError(globals, n_index.get());
    if (index != stock.index) {
        if (!index && PyErr_Occurred()) orv::throw_error();
        return nullptr;
    }
    if (!bound_to(generator, n_randrange, stock.randrange) ||
        !bound_to(generator, n_randbelow, stock.randbelow) || !is_stock_getrandbits(generator))
        return nullptr;
    return generator;
}

StateMethods state_methods() {
    return {stock.base, stock.getstate, stock.setstate, stock.getrandbits};
}

}  // namespace orvane::fast
