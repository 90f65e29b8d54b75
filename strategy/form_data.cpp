// The saved strategy form: reading form_data.txt and turning it into numbers and progression.

#include "orvane.hpp"
#include "orvane/rules.hpp"

namespace orvane {
namespace {

using orv::Name;

const Name n_os("os"), n_stat("stat"), n_st_size("st_size"), n_json("json"), n_load("load"),
    n_open("open"), n_close("close"), n_get("get"), n_literal_eval("literal_eval"),
    n_replace("replace"), n_split("split"), n_strip("strip");

Ref default_progression() { return orv::new_int_list(orv::rules::default_progression); }

bool is_exception_family() { return PyErr_ExceptionMatches(PyExc_Exception) != 0; }

// The first reading: a str goes through ast.literal_eval; a list or tuple is converted item by
// item, anything else becomes a single converted item. Empty Ref when an Exception was raised
// (and cleared); other exceptions propagate.
Ref read_as_literal(PyObject* ast, PyObject* raw, Ref (*convert)(PyObject*)) {
    try {
        Ref value = PyUnicode_Check(raw) ? orv::call_method(ast, n_literal_eval, {raw})
                                         : Ref::borrow(raw);
        if (PyList_Check(value.get()) || PyTuple_Check(value.get()))
            return orv::convert_each(value.get(), convert);
        Ref converted = convert(value.get());
        return orv::new_list({converted.get()});
    } catch (const orv::PyError&) {
        if (!is_exception_family()) throw;
        PyErr_Clear();
        return Ref();
    }
}

// str(raw) with ";" read as ",", split at ",".
Ref split_pieces(PyObject* raw) {
    Ref text = orv::to_str(raw);
    Ref semicolon = orv::new_str(";"), comma = orv::new_str(",");
    Ref replaced = orv::call_method(text.get(), n_replace, {semicolon.get(), comma.get()});
    return orv::call_method(replaced.get(), n_split, {comma.get()});
}

// `str(piece).strip()` is false: nothing but blanks.
bool is_blank(PyObject* piece) {
    Ref text = orv::to_str(piece);
    Ref stripped = orv::call_method(text.get(), n_strip, {});
    return !orv::truth(stripped.get());
}

// The pieces are whatever the text's own methods hand back (str() may give a str subclass
// with methods of its own), so they are walked and tested as the interpreter would, never
// read as a list of plain strings.

// The second reading of the numbers: every piece that int() rejects is skipped.
Ref numbers_from_pieces(PyObject* raw) {
    Ref pieces = Ref::steal(PyObject_GetIter(split_pieces(raw).get()));
    Ref empty = orv::new_str("");
    Ref out = Ref::steal(PyList_New(0));
    while (PyObject* next = PyIter_Next(pieces.get())) {
        Ref piece = Ref::steal(next);
        Ref stripped = orv::call_method(piece.get(), n_strip, {});
        if (orv::compare_true(stripped.get(), empty.get(), Py_EQ)) continue;
        PyObject* n = PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyLong_Type), stripped.get());
        if (!n) {
            PyErr_Clear();  // whatever int() raised, the piece is dropped
            continue;
        }
        Ref number = Ref::steal(n);
        orv::check(PyList_Append(out.get(), number.get()));
    }
    if (PyErr_Occurred()) orv::throw_error();
    return out;
}

// The second reading of the progression: a piece that float() rejects ends the call.
Ref progression_from_pieces(PyObject* raw) {
    Ref pieces = Ref::steal(PyObject_GetIter(split_pieces(raw).get()));
    Ref out = Ref::steal(PyList_New(0));
    while (PyObject* next = PyIter_Next(pieces.get())) {
        Ref piece = Ref::steal(next);
        if (is_blank(piece.get())) continue;
        Ref value = orv::to_float(piece.get());
        orv::check(PyList_Append(out.get(), value.get()));
    }
    if (PyErr_Occurred()) orv::throw_error();
    return out;
}

// Keeps the entries that are pockets (0 to 36), each value once, in order.
Ref filter_numbers(PyObject* candidates) {
    Ref zero = orv::new_int(0), top = orv::new_int(orv::rules::highest_pocket);
    Ref kept = Ref::steal(PyList_New(0));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(candidates); ++i) {
        Ref entry = Ref::borrow(PyList_GET_ITEM(candidates, i));
        if (!orv::compare_true(zero.get(), entry.get(), Py_LE)) continue;
        if (!orv::compare_true(entry.get(), top.get(), Py_LE)) continue;
        if (orv::check(PySequence_Contains(kept.get(), entry.get()))) continue;
        orv::check(PyList_Append(kept.get(), entry.get()));
    }
    return kept;
}

}  // namespace

const char* const process_orvane_data_doc =
    "\n    Parse HTML form data for Orvane.\n\n    Expected keys (tolerant):\n"
    "      - orvane_numbers   : list or csv string of ints (e.g. [8,11,...] or \"8,11,17,...\")\n"
    "      - orvane_progression : list or csv string (defaults to Fibonacci)\n\n"
    "    Returns:\n      [numbers:list[int], progression:list[float]]\n    ";

Ref read_data_from_file(PyObject* file_path) {
    Ref status = orv::call_global_attr(module(), n_os, n_stat, {file_path});
    Ref size = orv::getattr(status.get(), n_st_size);
    Ref zero = orv::new_int(0);
    if (orv::compare_true(size.get(), zero.get(), Py_EQ)) return Ref::borrow(Py_None);

    Ref open = orv::lookup_builtin(n_open);
    Ref mode = orv::new_str("r");
    Ref file = orv::call(open.get(), {file_path, mode.get()});
    Ref parsed;
    try {
        parsed = orv::call_global_attr(module(), n_json, n_load, {file.get()});
    } catch (const orv::PyError&) {
        orv::SavedError failure;
        PyObject* closed = PyObject_CallMethodNoArgs(file.get(), n_close.get());
        Py_XDECREF(closed);
        failure.rethrow();
    }
    orv::call_method(file.get(), n_close, {});
    return parsed;
}

Ref process_orvane_data(PyObject* data) {
    Ref ast = orv::import_module(PyModule_GetDict(module()), "ast");

    Ref numbers_key = orv::new_str("orvane_numbers");
    Ref empty = Ref::steal(PyList_New(0));
    Ref raw_numbers = orv::call_method(data, n_get, {numbers_key.get(), empty.get()});
    // A plain list of whole numbers is read without a syntax tree, to the same result.
    Ref numbers = literal_reading_is_stock(ast.get()) ? plain_numbers(raw_numbers.get()) : Ref();
    if (!numbers) {
        Ref candidates = read_as_literal(ast.get(), raw_numbers.get(), orv::to_int);
        if (!candidates) candidates = numbers_from_pieces(raw_numbers.get());
        numbers = filter_numbers(candidates.get());
    }

    Ref progression_key = orv::new_str("orvane_progression");
    Ref fallback = default_progression();
    Ref raw_progression = orv::call_method(data, n_get, {progression_key.get(), fallback.get()});
    // Asked again: the form's own get() may have changed what the literal reading calls.
    Ref progression = literal_reading_is_stock(ast.get()) ? plain_progression(raw_progression.get())
                                                          : Ref();
    if (!progression) progression = read_as_literal(ast.get(), raw_progression.get(), orv::to_float);
    if (!progression) progression = progression_from_pieces(raw_progression.get());
    if (PyList_GET_SIZE(progression.get()) == 0) progression = default_progression();

    return orv::new_list({numbers.get(), progression.get()});
}

}  // namespace orvane
