// Removing marked blocks: one procedure for the page (div tags) and the script (braces).

#include "installer.hpp"

namespace installer {
namespace {

using orv::Name;

const Name n_count("count");

// Markers are iterated afresh for every line, in their order, stopping at the first that occurs.
bool holds_marker(PyObject* line, PyObject* start_markers) {
    Ref markers = Ref::steal(PyObject_GetIter(start_markers));
    while (PyObject* next = PyIter_Next(markers.get())) {
        Ref marker = Ref::steal(next);
        if (orv::check(PySequence_Contains(line, marker.get()))) return true;
    }
    if (PyErr_Occurred()) orv::throw_error();
    return false;
}

Py_ssize_t occurrences(PyObject* line, PyObject* what) {
    Ref n = orv::call_method(line, n_count, {what});
    return orv::check_size(PyLong_AsSsize_t(n.get()));
}

}  // namespace

const Delimiters div_tags{"<div", "</div>"};
const Delimiters braces{"{", "}"};

const char* const delete_blocks_from_html_file_doc =
    "\n    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
    "    until the corresponding closing tag.\n    \n"
    "    :param file_path: Path to the HTML file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to "
    "remove.\n    ";

const char* const delete_blocks_from_js_file_doc =
    "\n    Removes all blocks of code in a file starting with any marker in start_markers until "
    "the next closing brace.\n    \n"
    "    :param file_path: Path to the JavaScript file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to "
    "remove.\n    ";

void delete_blocks(PyObject* file_path, PyObject* start_markers, const Delimiters& delimiters) {
    Ref lines = read_lines(file_path);
    Ref opener = orv::new_str(delimiters.opener);
    Ref closer = orv::new_str(delimiters.closer);
    Ref kept = Ref::steal(PyList_New(0));

    bool in_block = false;
    Py_ssize_t open_count = 0;  // may go negative: more closers than openers
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines.get()); ++i) {
        Ref line = Ref::borrow(PyList_GET_ITEM(lines.get(), i));
        // Tested inside a block too: a marker there restarts the count.
        if (holds_marker(line.get(), start_markers)) {
            in_block = true;
            open_count = 0;
        }
        if (in_block) {
            open_count += occurrences(line.get(), opener.get()) - occurrences(line.get(), closer.get());
            if (open_count <= 0) in_block = false;
        } else {
            orv::check(PyList_Append(kept.get(), line.get()));
        }
    }
    // Rewritten even when nothing was removed.
    rewrite_lines(file_path, kept.get());
}

}  // namespace installer
