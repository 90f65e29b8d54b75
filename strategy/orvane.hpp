// What the Orvane module's files share: the module object and the work functions behind the
// exported entries. Each work function takes borrowed arguments and returns an owned result.
#pragma once

#include "orvane/arguments.hpp"
#include "orvane/interp.hpp"
#include "orvane/ref.hpp"

namespace orvane {

using orv::Ref;

// The module object of this process (borrowed); exported functions run only after it exists.
PyObject* module();

// Whether `fn` is this module's own exported function `name` (not a replacement or a copy).
bool is_own_function(PyObject* fn, const char* name);

// Form data.
Ref read_data_from_file(PyObject* file_path);
Ref process_orvane_data(PyObject* data);
extern const char* const process_orvane_data_doc;
// A form text that is a plain list of whole numbers, read as the literal reading would read it
// (the kept numbers; the progression's floats); empty Ref when the text is of another kind.
// Only while `ast`'s literal_eval and parse are its own.
bool literal_reading_is_stock(PyObject* ast);
Ref plain_numbers(PyObject* raw);
Ref plain_progression(PyObject* raw);

// Estimation.
Ref simulate_run(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss);
Ref estimate_percentage(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                        PyObject* max_loss, PyObject* username, PyObject* already_checked);
Ref find_optimal_base_unit(PyObject* casino, PyObject* table, PyObject* currency,
                           PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                           PyObject* username);

// Live play; `args` in the order of the exported signature.
Ref play_live(const orv::Bound<11>& args);

}  // namespace orvane
