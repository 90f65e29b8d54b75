// What the Add_strategy_Orvane module's files share: the module object, the page-file door,
// the insertion and deletion procedures and the install's fixed texts.
#pragma once

#include "orvane/arguments.hpp"
#include "orvane/interp.hpp"
#include "orvane/ref.hpp"

#include <string>

namespace installer {

using orv::Ref;

// The module object of this process (borrowed); exported functions run only after it exists.
PyObject* module();

// ---- page files (page_file.cpp) ----

// `open(file_path, "r").readlines()` in a with-block: default encoding, universal newlines.
Ref read_lines(PyObject* file_path);

// Writes `lines` (a list of str) as the new content of `file_path`, in text mode with the
// default encoding. The target is replaced whole or not at all: on any failure it keeps its
// old content and no temporary file is left behind.
void rewrite_lines(PyObject* file_path, PyObject* lines);

// ---- insertion (insertion.cpp) ----

// How many of the lines after the anchor line go ahead of the inserted text.
enum class Variant {
    after_line,         // none; the anchor line loses its trailing "\n"
    after_two_lines,    // the next line, when there is one
    after_three_lines,  // the next three lines, when all three exist
};

enum class Repeat {
    insert_again,      // direct calls: the text goes in every time
    skip_if_present,   // the install: text already standing where it would go is not added again
};

// Inserts `code_to_add` below the first line holding `target_line`. Problems with the file are
// printed as one line, never raised; exceptions outside the Exception family pass through.
void add_code_after(Variant variant, PyObject* file_path, PyObject* code_to_add,
                    PyObject* target_line, Repeat repeat);

// ---- deletion (deletion.cpp) ----

struct Delimiters {
    const char* opener;
    const char* closer;
};
extern const Delimiters div_tags;
extern const Delimiters braces;

// Removes every block that starts at a line holding one of `start_markers` and ends where
// the opener/closer count falls to zero or below. Errors propagate.
void delete_blocks(PyObject* file_path, PyObject* start_markers, const Delimiters& delimiters);

extern const char* const delete_blocks_from_html_file_doc;
extern const char* const delete_blocks_from_js_file_doc;

// ---- the install's texts (snippets.cpp) ----

struct PageTexts {
    std::string code1;  // the menu option
    std::string code2;  // the two input containers
    std::string code3;  // the start-up call
    std::string code4;  // the toggle function
    std::string option_anchor;
    std::string input_anchor;
    std::string call_anchor;
    std::string reset_anchor;
};
const PageTexts& page_texts();

}  // namespace installer
