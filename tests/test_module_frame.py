"""Loading the Orvane module: its namespace, one module per process, failed loads, the
calling rules of its functions and how errors leave them."""

import builtins
import importlib
import sys
import textwrap
import traceback

import pytest

from support.processes import run_python
from second_interpreter import PRELUDE

EXPORTED = ["read_data_from_file", "process_orvane_data", "Orvane_Strategy", "Orvane_Simulator",
            "Orvane_Percentage", "Orvane_Optimal_Base_Unit"]


def test_namespace_is_bound_in_load_order():
    # In a fresh process: tests here may rebind the module's globals.
    proc = run_python(textwrap.dedent("""
        import sys, datetime, tkinter.messagebox, tkinter.simpledialog
        import Orvane
        print([n for n in vars(Orvane) if not n.startswith("__")])
        print(Orvane.datetime is datetime.datetime, Orvane.messagebox is tkinter.messagebox,
              Orvane.simpledialog is tkinter.simpledialog, Orvane.tk is sys.modules["tkinter"],
              Orvane.np is sys.modules["numpy"], Orvane.__doc__)
    """))
    assert proc.returncode == 0, proc.stderr
    names = ["Rotanda", "np", "time", "random", "Live_Graph", "Quillon_Roulette", "os", "tk",
             "json", "messagebox", "datetime", "simpledialog", *EXPORTED]
    assert proc.stdout.splitlines() == [repr(names), "True True True True True None"]


@pytest.mark.parametrize("name", EXPORTED)
def test_functions_are_plain_builtins(orvane, name):
    fn = getattr(orvane, name)
    assert type(fn).__name__ == "builtin_function_or_method"
    assert fn.__name__ == name and fn.__module__ == "Orvane"
    assert fn.__self__ is None
    assert (fn.__doc__ is not None) == (name == "process_orvane_data")


def test_reimport_and_reload_give_the_same_module_and_import_nothing(orvane, monkeypatch):
    seen = []
    real_import = builtins.__import__

    def recording_import(name, *args, **kwargs):
        seen.append(name)
        return real_import(name, *args, **kwargs)

    monkeypatch.setattr(builtins, "__import__", recording_import)
    import Orvane as again
    monkeypatch.delitem(sys.modules, "Orvane")
    fresh = importlib.import_module("Orvane")
    reloaded = importlib.reload(fresh)
    assert again is orvane and fresh is orvane and reloaded is orvane
    assert [n for n in seen if n != "Orvane"] == []


SECOND_INTERPRETER = PRELUDE + """
import Orvane
print("refused:", refusal("import Orvane", isolated={isolated}))
"""


@pytest.mark.parametrize("source, outcome", [
    ("x = 1", "None"),
    ("raise ValueError('no such table')", "<class 'ValueError'>: no such table"),
    ("import json.nonexistent_part",
     "<class 'ModuleNotFoundError'>: No module named 'json.nonexistent_part'"),
])
def test_second_interpreter_helper_reports_what_happened(source, outcome):
    # The helper that the refusals below are read through, on this interpreter version.
    proc = run_python(PRELUDE + f"print(refusal({source!r}))")
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == outcome + "\n"


def test_second_interpreter_is_refused():
    proc = run_python(SECOND_INTERPRETER.format(isolated=False))
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == ("refused: <class 'ImportError'>: Interpreter change detected - this "
                           "module can only be loaded into one interpreter per process.\n")


def test_isolated_interpreter_is_refused_before_creation():
    # An interpreter with its own GIL is refused by the import system itself: the module
    # does not claim to run under several GILs.
    proc = run_python(SECOND_INTERPRETER.format(isolated=True))
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.startswith("refused: <class 'ImportError'>")


def test_failed_host_import_leaves_no_module_and_a_later_import_loads(tmp_path):
    # Live_Graph is missing at first; the folder that holds it joins the path afterwards.
    hidden = tmp_path / "later"
    hidden.mkdir()
    proc = run_python(textwrap.dedent(f"""
        import sys, traceback
        sys.modules["Live_Graph"] = None
        try:
            import Orvane
        except ImportError as e:
            print("first:", type(e).__name__, "Orvane" in sys.modules)
            print("entry:", any(f.name == "init Orvane" for f in traceback.extract_tb(e.__traceback__)))
        del sys.modules["Live_Graph"]
        import Orvane
        print("second:", Orvane.Live_Graph.__name__, callable(Orvane.Orvane_Simulator))
    """))
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == ["first: ModuleNotFoundError False", "entry: True",
                                        "second: Live_Graph True"]


def test_missing_attribute_of_a_from_import(tmp_path):
    pkg = tmp_path / "tkinter"
    pkg.mkdir()
    (pkg / "__init__.py").write_text("")
    (pkg / "messagebox.py").write_text("")
    proc = run_python("import Orvane", path=[str(tmp_path)])
    assert proc.returncode != 0
    assert "ImportError: cannot import name 'simpledialog'" in proc.stderr


COUNT = "{}() takes exactly {} positional arguments ({} given)"


@pytest.mark.parametrize("name, args, kwargs, message", [
    ("Orvane_Simulator", (1, 2, 3), {}, COUNT.format("Orvane_Simulator", 4, 3)),
    ("Orvane_Simulator", (1, 2, 3, 4, 5), {}, COUNT.format("Orvane_Simulator", 4, 5)),
    ("Orvane_Simulator", (1,), {"initial_balance": 2, "goal": 3},
     COUNT.format("Orvane_Simulator", 4, 3)),
    ("Orvane_Simulator", (1, 2, 3, 4, 5), {"goal": 3}, COUNT.format("Orvane_Simulator", 4, 5)),
    ("Orvane_Strategy", (), {}, COUNT.format("Orvane_Strategy", 11, 0)),
    ("Orvane_Percentage", (), {"base_unit": 1}, COUNT.format("Orvane_Percentage", 6, 1)),
    ("Orvane_Simulator", (1, 2, 3, 4), {"goal": 3},
     "Orvane_Simulator() got multiple values for keyword argument 'goal'"),
    ("Orvane_Simulator", (1, 2, 3, 4), {"speed": 3},
     "Orvane_Simulator() got an unexpected keyword argument 'speed'"),
    # The first offending keyword in the order passed decides.
    ("Orvane_Simulator", (1, 2), {"goal": 3, "max_loss": 4, "zz": 0, "base_unit": 1},
     "Orvane_Simulator() got an unexpected keyword argument 'zz'"),
    ("Orvane_Optimal_Base_Unit", (1, 2, 3, 4, 5, 6, 7), {"casino": 1},
     "Orvane_Optimal_Base_Unit() got multiple values for keyword argument 'casino'"),
])
def test_argument_binding_messages(orvane, name, args, kwargs, message):
    with pytest.raises(TypeError) as info:
        getattr(orvane, name)(*args, **kwargs)
    assert str(info.value) == message


def test_keywords_bind_by_name_in_any_order(orvane):
    assert orvane.Orvane_Simulator(max_loss=100, goal=0, initial_balance=50, base_unit=1) == "yes"
    assert orvane.Orvane_Simulator(1, 50, max_loss=5, goal=10) == "no"


@pytest.mark.parametrize("call", [
    lambda o, p: o.read_data_from_file(file_path=p),
    lambda o, p: o.read_data_from_file(p, p),
    lambda o, p: o.process_orvane_data(data={}),
    lambda o, p: o.process_orvane_data(),
])
def test_one_argument_functions_refuse_other_calls(orvane, tmp_path, call):
    target = tmp_path / "form_data.txt"
    with pytest.raises(TypeError):
        call(orvane, str(target))
    assert not target.exists()


class HostFailure(Exception):
    pass


def test_callee_exception_propagates_unchanged_with_an_entry(orvane, monkeypatch):
    failure = HostFailure("table gone")

    class Host:
        @staticmethod
        def get_base_units(*args):
            raise failure

    monkeypatch.setattr(orvane, "Rotanda", Host)
    with pytest.raises(HostFailure) as info:
        orvane.Orvane_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 30, "u")
    assert info.value is failure
    names = [f.name for f in traceback.extract_tb(info.value.__traceback__)]
    assert names[-1] == "get_base_units"
    assert "Orvane.Orvane_Optimal_Base_Unit" in names


def entry_of(error, name):
    return next(f for f in traceback.extract_tb(error.__traceback__) if f.name == name)


@pytest.mark.parametrize("name, args, error", [
    ("Orvane_Simulator", (1, 2, 3), TypeError),                # refused while binding
    ("Orvane_Simulator", (-1, 500, 100, 400), ValueError),     # raised by the run
    ("read_data_from_file", ("/nonexistent/form_data.txt",), FileNotFoundError),
])
def test_entry_shows_the_source_file_by_its_base_name_the_same_at_every_call(orvane, name, args,
                                                                            error):
    entries = []
    for _ in range(3):
        with pytest.raises(error) as info:
            getattr(orvane, name)(*args)
        entry = entry_of(info.value, "Orvane." + name)
        entries.append((entry.filename, entry.lineno))
        assert f'File "{entry.filename}", line {entry.lineno}, in Orvane.{name}' in \
            "".join(traceback.format_exception(info.value))
    filename, line = entries[0]
    assert filename.endswith(".cpp") and "/" not in filename and "\\" not in filename
    assert line > 0
    assert entries == [entries[0]] * 3


def test_entry_keeps_the_exception_chain(orvane, monkeypatch):
    cause = KeyError("table")

    class Host:
        @staticmethod
        def get_base_units(*args):
            try:
                raise cause
            except KeyError as e:
                raise HostFailure("table gone") from e

    monkeypatch.setattr(orvane, "Rotanda", Host)
    with pytest.raises(HostFailure) as info:
        orvane.Orvane_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 30, "u")
    assert info.value.__cause__ is cause and info.value.__context__ is cause
    assert entry_of(info.value, "Orvane.Orvane_Optimal_Base_Unit").filename.endswith(".cpp")
