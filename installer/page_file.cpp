// Reading and rewriting the host's page files, through the interpreter's own open() so that
// the default encoding and the newline translation are the interpreter's.
//
// A rewrite never opens the target for writing: emptying it first and then failing (a full
// disk, a bad element in the lines) would leave the host with a truncated page. The new text
// goes to a temporary file in the target's own folder, which then replaces the target in one
// step.

#include "installer.hpp"

#include <cstdio>
#include <random>

namespace installer {
namespace {

using orv::Name;

const Name n_open("open"), n_close("close"), n_readlines("readlines"), n_writelines("writelines"),
    n_flush("flush"), n_fileno("fileno"), n_os("os"), n_path("path"), n_realpath("realpath"),
    n_fsdecode("fsdecode"), n_dirname("dirname"), n_basename("basename"), n_join("join"),
    n_stat("stat"), n_st_mode("st_mode"), n_fsync("fsync"), n_chmod("chmod"),
    n_replace("replace"), n_unlink("unlink");

Ref open_file(PyObject* path, const char* mode) {
    Ref open = orv::lookup_builtin(n_open);
    Ref mode_text = orv::new_str(mode);
    return orv::call(open.get(), {path, mode_text.get()});
}

// Closes `file` while an error is pending; a failing close wins, as a raising __exit__ would.
[[noreturn]] void close_and_rethrow(PyObject* file) {
    orv::SavedError failure;
    PyObject* closed = PyObject_CallMethodNoArgs(file, n_close.get());
    Py_XDECREF(closed);
    failure.rethrow();
}

// Cleanup after a failed rewrite: whatever it runs into must not hide the first error.
void quietly(PyObject* result) {
    Py_XDECREF(result);
    PyErr_Clear();
}

// A name no other writer picks: the file is created exclusively, so a clash only costs a retry.
Ref temporary_name(PyObject* base) {
    static std::random_device source;
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(source()));
    // %S, not %U: `base` comes from os.path, which a host may have replaced with anything.
    return Ref::steal(PyUnicode_FromFormat(".%S.%s.tmp", base, tag));
}

}  // namespace

Ref read_lines(PyObject* file_path) {
    Ref file = open_file(file_path, "r");
    Ref lines;
    try {
        lines = orv::call_method(file.get(), n_readlines, {});
        if (!PyList_Check(lines.get())) lines = Ref::steal(PySequence_List(lines.get()));
    } catch (const orv::PyError&) {
        close_and_rethrow(file.get());
    }
    orv::call_method(file.get(), n_close, {});
    return lines;
}

void rewrite_lines(PyObject* file_path, PyObject* lines) {
    // Refused exactly where writing in place would be refused, with the same message: a page
    // that the user made read-only must not be swapped for a writable one.
    {
        Ref probe = open_file(file_path, "a");
        orv::call_method(probe.get(), n_close, {});
    }

    Ref os = orv::lookup_global(module(), n_os);
    Ref os_path = orv::getattr(os.get(), n_path);
    // Through a symbolic link the linked file is the one to replace, in its own folder.
    Ref resolved = orv::call_method(os_path.get(), n_realpath, {file_path});
    Ref target = orv::call_method(os.get(), n_fsdecode, {resolved.get()});
    Ref status = orv::call_method(os.get(), n_stat, {target.get()});
    Ref st_mode = orv::getattr(status.get(), n_st_mode);
    Ref mask = orv::new_int(07777);
    Ref permissions = Ref::steal(PyNumber_And(st_mode.get(), mask.get()));
    Ref folder = orv::call_method(os_path.get(), n_dirname, {target.get()});
    Ref base = orv::call_method(os_path.get(), n_basename, {target.get()});

    Ref temporary, file;
    for (int attempt = 0;; ++attempt) {
        Ref name = temporary_name(base.get());
        temporary = orv::call_method(os_path.get(), n_join, {folder.get(), name.get()});
        try {
            file = open_file(temporary.get(), "x");
            break;
        } catch (const orv::PyError&) {
            if (attempt >= 99 || !PyErr_ExceptionMatches(PyExc_FileExistsError)) throw;
            PyErr_Clear();
        }
    }

    try {
        orv::call_method(file.get(), n_writelines, {lines});
        orv::call_method(file.get(), n_flush, {});
        // On disk before it takes the target's place: a crash must not leave an empty page.
        Ref fd = orv::call_method(file.get(), n_fileno, {});
        orv::call_method(os.get(), n_fsync, {fd.get()});
        orv::call_method(file.get(), n_close, {});
        orv::call_method(os.get(), n_chmod, {temporary.get(), permissions.get()});
        orv::call_method(os.get(), n_replace, {temporary.get(), target.get()});
    } catch (...) {
        orv::set_error_from_current_exception();
        orv::SavedError failure;
        quietly(PyObject_CallMethodNoArgs(file.get(), n_close.get()));
        quietly(PyObject_CallMethodOneArg(os.get(), n_unlink.get(), temporary.get()));
        failure.rethrow();
    }
}

}  // namespace installer
