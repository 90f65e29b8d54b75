// Inserting a text below the first line that holds an anchor: one procedure for the three
// exported variants, which differ only in how many following lines are copied ahead of it.

#include "installer.hpp"

namespace installer {
namespace {

using orv::Name;

const Name n_print("print"), n_endswith("endswith"), n_rstrip("rstrip");

void print_text(PyObject* text) {
    Ref print = orv::lookup_builtin(n_print);
    orv::call(print.get(), {text});
}

void append(PyObject* list, PyObject* item) { orv::check(PyList_Append(list, item)); }

// True when the file's text from position `next` on (after `lead`) already begins with `code`:
// an earlier install put it there.
bool already_follows(PyObject* lines, Py_ssize_t next, PyObject* lead, PyObject* code) {
    if (!PyUnicode_Check(code)) return false;
    Ref rest = Ref::steal(PyList_GetSlice(lines, next, PyList_GET_SIZE(lines)));
    Ref empty = orv::new_str("");
    Ref joined = Ref::steal(PyUnicode_Join(empty.get(), rest.get()));
    Ref tail = Ref::steal(PyUnicode_Concat(lead, joined.get()));
    return orv::check_size(PyUnicode_Tailmatch(tail.get(), code, 0, PY_SSIZE_T_MAX, -1)) == 1;
}

// Builds the new lines; returns false when the anchor is in no line. `skip` is set when the
// text already stands where it would go (checked only when `repeat` asks for it).
bool insert_into(Variant variant, PyObject* lines, PyObject* new_lines, PyObject* code,
                 PyObject* target, Repeat repeat, bool& skip) {
    Ref newline = orv::new_str("\n");
    bool found = false;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines); ++i) {
        Ref line = Ref::borrow(PyList_GET_ITEM(lines, i));
        append(new_lines, line.get());
        // The substring test comes first and runs on every line.
        if (!orv::check(PySequence_Contains(line.get(), target)) || found) continue;

        // Counted only now: the search may have run code of a line's own (a str subclass from a
        // replaced open) that changed the list.
        const Py_ssize_t count = PyList_GET_SIZE(lines);
        Ref lead = orv::new_str("");
        Py_ssize_t next = i + 1;  // first line after those copied
        switch (variant) {
            case Variant::after_line:
                if (orv::truth(orv::call_method(line.get(), n_endswith, {newline.get()}).get())) {
                    Ref stripped = orv::call_method(line.get(), n_rstrip, {newline.get()});
                    orv::check(PyList_SetItem(new_lines, PyList_GET_SIZE(new_lines) - 1,
                                              stripped.release()));
                    lead = newline;
                }
                break;
            case Variant::after_two_lines:
                if (i + 1 < count) {
                    append(new_lines, PyList_GET_ITEM(lines, i + 1));
                    next = i + 2;
                }
                break;
            case Variant::after_three_lines:
                if (i + 3 < count) {
                    for (Py_ssize_t k = 1; k <= 3; ++k) append(new_lines, PyList_GET_ITEM(lines, i + k));
                    next = i + 4;
                }
                break;
        }
        if (repeat == Repeat::skip_if_present)
            skip = already_follows(lines, next, lead.get(), code);
        append(new_lines, code);
        found = true;
    }
    return found;
}

}  // namespace

void add_code_after(Variant variant, PyObject* file_path, PyObject* code_to_add,
                    PyObject* target_line, Repeat repeat) {
    try {
        Ref lines = read_lines(file_path);
        Ref new_lines = Ref::steal(PyList_New(0));
        bool skip = false;
        if (!insert_into(variant, lines.get(), new_lines.get(), code_to_add, target_line, repeat,
                         skip)) {
            Ref text = orv::to_str(target_line);
            Ref message = Ref::steal(PyUnicode_FromFormat(
                "Target line '%U' not found in file. Code not added.", text.get()));
            print_text(message.get());
            return;
        }
        if (skip) return;  // the file keeps its earlier install, untouched
        rewrite_lines(file_path, new_lines.get());
    } catch (...) {
        orv::set_error_from_current_exception();
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw orv::PyError();
        Ref error = Ref::steal(PyErr_GetRaisedException());
        Ref text = orv::to_str(error.get());
        Ref message = Ref::steal(PyUnicode_FromFormat("An error occurred: %U", text.get()));
        print_text(message.get());
    }
}

}  // namespace installer
