// The Add_strategy_Orvane module: its frame, its five exported functions and the module body,
// which is the install into the host's page files.

#include "installer.hpp"

#include "orvane/module_frame.hpp"

#include <string>

namespace installer {
namespace {

using orv::Name;

orv::ModuleFrame frame;

// ---- exported entries: bind, run the work, one error boundary each ----

const orv::Signature<3> after_line_sig{"add_code_after_line",
                                       "Add_strategy_Orvane.add_code_after_line",
                                       {"file_path", "code_to_add", "target_line"}};
const orv::Signature<3> after_two_lines_sig{"add_code_after_two_lines",
                                            "Add_strategy_Orvane.add_code_after_two_lines",
                                            {"file_path", "code_to_add", "target_line"}};
const orv::Signature<3> after_three_lines_sig{"add_code_after_three_lines",
                                              "Add_strategy_Orvane.add_code_after_three_lines",
                                              {"file_path", "code_to_add", "target_line"}};
const orv::Signature<2> delete_html_sig{"delete_blocks_from_html_file",
                                        "Add_strategy_Orvane.delete_blocks_from_html_file",
                                        {"file_path", "start_markers"}};
const orv::Signature<2> delete_js_sig{"delete_blocks_from_js_file",
                                      "Add_strategy_Orvane.delete_blocks_from_js_file",
                                      {"file_path", "start_markers"}};

template <Variant variant>
PyObject* entry_insert(const orv::Signature<3>& sig, PyObject* args, PyObject* kw) {
    return orv::call_with_bound_arguments(sig, args, kw, [](const orv::Bound<3>& a) {
        add_code_after(variant, a[0], a[1], a[2], Repeat::insert_again);
        return Ref::borrow(Py_None);
    });
}

PyObject* entry_after_line(PyObject*, PyObject* args, PyObject* kw) {
    return entry_insert<Variant::after_line>(after_line_sig, args, kw);
}
PyObject* entry_after_two_lines(PyObject*, PyObject* args, PyObject* kw) {
    return entry_insert<Variant::after_two_lines>(after_two_lines_sig, args, kw);
}
PyObject* entry_after_three_lines(PyObject*, PyObject* args, PyObject* kw) {
    return entry_insert<Variant::after_three_lines>(after_three_lines_sig, args, kw);
}

PyObject* entry_delete_html(PyObject*, PyObject* args, PyObject* kw) {
    return orv::call_with_bound_arguments(delete_html_sig, args, kw, [](const orv::Bound<2>& a) {
        delete_blocks(a[0], a[1], div_tags);
        return Ref::borrow(Py_None);
    });
}

PyObject* entry_delete_js(PyObject*, PyObject* args, PyObject* kw) {
    return orv::call_with_bound_arguments(delete_js_sig, args, kw, [](const orv::Bound<2>& a) {
        delete_blocks(a[0], a[1], braces);
        return Ref::borrow(Py_None);
    });
}

// Tuple and dict: see orvane/arguments.hpp.
constexpr int with_keywords = METH_VARARGS | METH_KEYWORDS;

PyCFunction as_method(PyCFunctionWithKeywords f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// Each ml_doc starts with "name(parameters)\n--\n\n": the interpreter reads the signature
// from it (inspect.signature, help()) and shows only what follows as __doc__, here nothing,
// except for the two deletions, whose docstrings module_body appends.
constexpr const char delete_html_signature[] =
    "delete_blocks_from_html_file(file_path, start_markers)\n--\n\n";
constexpr const char delete_js_signature[] =
    "delete_blocks_from_js_file(file_path, start_markers)\n--\n\n";

// In binding order; the interpreter keeps pointers to these for the life of the process.
PyMethodDef functions[] = {
    {"add_code_after_line", as_method(entry_after_line), with_keywords,
     "add_code_after_line(file_path, code_to_add, target_line)\n--\n\n"},
    {"add_code_after_two_lines", as_method(entry_after_two_lines), with_keywords,
     "add_code_after_two_lines(file_path, code_to_add, target_line)\n--\n\n"},
    {"add_code_after_three_lines", as_method(entry_after_three_lines), with_keywords,
     "add_code_after_three_lines(file_path, code_to_add, target_line)\n--\n\n"},
    {"delete_blocks_from_html_file", as_method(entry_delete_html), with_keywords, delete_html_signature},
    {"delete_blocks_from_js_file", as_method(entry_delete_js), with_keywords, delete_js_signature},
};

// ---- the module body: the install ----

const Name n_path("path"), n_abspath("abspath"), n_dirname("dirname"), n_join("join"),
    n_meipass("_MEIPASS"), n_file("__file__");

void bind(PyObject* globals, const char* name, PyObject* value) {
    orv::check(PyDict_SetItemString(globals, name, value));
}

Ref bind_str(PyObject* globals, const char* name, const std::string& text) {
    Ref value = Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    bind(globals, name, value.get());
    return value;
}

void module_body(PyObject* module) {
    PyObject* globals = PyModule_GetDict(module);
    Ref os = orv::import_module(globals, "os");
    bind(globals, "os", os.get());
    Ref sys = orv::import_module(globals, "sys");
    bind(globals, "sys", sys.get());

    // Made once per process and kept to its end, as the method table is.
    static const std::string html_doc =
        std::string(delete_html_signature) + delete_blocks_from_html_file_doc;
    static const std::string js_doc = std::string(delete_js_signature) + delete_blocks_from_js_file_doc;
    functions[3].ml_doc = html_doc.c_str();
    functions[4].ml_doc = js_doc.c_str();
    Ref modname = orv::new_str("Add_strategy_Orvane");
    for (PyMethodDef& def : functions) {
        Ref fn = Ref::steal(PyCFunction_NewEx(&def, nullptr, modname.get()));
        bind(globals, def.ml_name, fn.get());
    }

    const PageTexts& texts = page_texts();
    Ref code1 = bind_str(globals, "code1", texts.code1);
    Ref code2 = bind_str(globals, "code2", texts.code2);
    Ref code3 = bind_str(globals, "code3", texts.code3);
    Ref code4 = bind_str(globals, "code4", texts.code4);

    // The module's own folder is worked out first, also inside a bundle; only a missing
    // _MEIPASS picks it.
    Ref os_path = orv::getattr(os.get(), n_path);
    Ref file = orv::lookup_global(module, n_file);
    Ref absolute = orv::call_method(os_path.get(), n_abspath, {file.get()});
    Ref own_folder = orv::call_method(os_path.get(), n_dirname, {absolute.get()});
    Ref base_path = Ref::steal_or_null(PyObject_GetAttr(sys.get(), n_meipass.get()));
    if (!base_path) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) orv::throw_error();
        PyErr_Clear();
        base_path = own_folder;
    }
    bind(globals, "base_path", base_path.get());
    Ref html_name = orv::new_str("index.html"), js_name = orv::new_str("scripts.js");
    Ref html = orv::call_method(os_path.get(), n_join, {base_path.get(), html_name.get()});
    bind(globals, "file_path_html", html.get());
    Ref js = orv::call_method(os_path.get(), n_join, {base_path.get(), js_name.get()});
    bind(globals, "file_path_js", js.get());

    // Files that still hold an earlier install are left as they are, so a host started many
    // times keeps one copy of each element and function.
    Ref option_anchor = orv::new_str(texts.option_anchor.c_str());
    Ref input_anchor = orv::new_str(texts.input_anchor.c_str());
    Ref call_anchor = orv::new_str(texts.call_anchor.c_str());
    Ref reset_anchor = orv::new_str(texts.reset_anchor.c_str());
    add_code_after(Variant::after_line, html.get(), code1.get(), option_anchor.get(),
                   Repeat::skip_if_present);
    add_code_after(Variant::after_two_lines, html.get(), code2.get(), input_anchor.get(),
                   Repeat::skip_if_present);
    add_code_after(Variant::after_line, js.get(), code3.get(), call_anchor.get(),
                   Repeat::skip_if_present);
    add_code_after(Variant::after_three_lines, js.get(), code4.get(), reset_anchor.get(),
                   Repeat::skip_if_present);
}

}  // namespace

PyObject* module() { return orv::frame_module(frame); }

}  // namespace installer

PyMODINIT_FUNC PyInit_Add_strategy_Orvane(void) {
    return orv::init_module_frame(installer::frame, "Add_strategy_Orvane", installer::module_body,
                                  true);
}
