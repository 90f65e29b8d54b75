"""Imports run one way: the stand-in host (host/) never imports our demo application (demo/),
the demo's core imports neither front end, and the two front ends never import each other;
only the entry point chooses between them. And no function of the demo or the stand-in host
keeps a value in a local name it never reads (a figure worked out and then not shown)."""

import ast
import os

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMO_MODULES = {name[:-3] for name in os.listdir(os.path.join(ROOT, "demo")) if name.endswith(".py")}
FRONT_ENDS = {"terminal", "serve"}


def imported(path):
    """Every top-level module name a file imports, wherever the import stands."""
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    names = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            names |= {alias.name.split(".")[0] for alias in node.names}
        elif isinstance(node, ast.ImportFrom) and node.module and not node.level:
            names.add(node.module.split(".")[0])
    return names


def test_the_demo_has_its_core_its_two_front_ends_and_an_entry_point():
    assert {"core", "demo", "terminal", "serve"} <= DEMO_MODULES
    assert imported(os.path.join(ROOT, "demo", "demo.py")) >= {"core", "terminal", "serve"}


@pytest.mark.parametrize("name", sorted(n for n in os.listdir(os.path.join(ROOT, "host")) if n.endswith(".py")))
def test_the_stand_in_host_imports_nothing_of_the_demo(name):
    assert imported(os.path.join(ROOT, "host", name)) & DEMO_MODULES == set()


@pytest.mark.parametrize("name, forbidden", [
    ("core", FRONT_ENDS | {"demo"}),
    ("folder_lock", FRONT_ENDS | {"demo", "core"}),
    ("play_outputs", FRONT_ENDS | {"demo", "core"}),
    ("odds_settings", FRONT_ENDS | {"demo"}),
    ("odds_worker", FRONT_ENDS | {"demo", "core"}),
    ("local_server", DEMO_MODULES - {"local_server"}),
    ("stake_check", FRONT_ENDS | {"demo", "core", "odds_settings"}),
    ("result_page", FRONT_ENDS | {"demo", "core"}),
    ("figures", DEMO_MODULES),
    ("terminal", {"serve", "demo"}),
    ("serve", {"terminal", "demo"}),
])
def test_the_demo_imports_run_one_way(name, forbidden):
    assert imported(os.path.join(ROOT, "demo", f"{name}.py")) & forbidden == set()


def unread_locals(path):
    """(line, function, name) for each plain `name = ...` in a function that the function
    (closures included) never reads; names starting with _ are meant to be unread."""
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    scopes = (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda, ast.ClassDef)

    def own(node):        # the function's own statements, not those of a nested scope
        for child in ast.iter_child_nodes(node):
            if not isinstance(child, scopes):
                yield child
                yield from own(child)

    found = []
    for function in ast.walk(tree):
        if not isinstance(function, (ast.FunctionDef, ast.AsyncFunctionDef)):
            continue
        stored, declared = {}, set()
        for node in own(function):
            if isinstance(node, ast.Assign) and len(node.targets) == 1 and \
                    isinstance(node.targets[0], ast.Name):
                stored.setdefault(node.targets[0].id, node.lineno)
            elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name) and node.value:
                stored.setdefault(node.target.id, node.lineno)
            elif isinstance(node, (ast.Global, ast.Nonlocal)):
                declared |= set(node.names)
        read = {node.id for node in ast.walk(function)
                if isinstance(node, ast.Name) and isinstance(node.ctx, ast.Load)}
        found += [(line, function.name, name) for name, line in stored.items()
                  if name not in read | declared and not name.startswith("_")]
    return found


def test_the_check_for_unread_locals_finds_one(tmp_path):
    source = tmp_path / "sample.py"
    source.write_text("def f(x):\n    shown = x + 1\n    kept = 2\n    _ignored = 3\n"
                      "    def g():\n        return kept\n    return g\n")
    assert unread_locals(str(source)) == [(2, "f", "shown")]


@pytest.mark.parametrize("path", sorted(
    os.path.join(folder, name) for folder in ("demo", "host", os.path.join("tests", "support"))
    for name in os.listdir(os.path.join(ROOT, folder)) if name.endswith(".py")))
def test_no_function_keeps_a_value_it_never_reads(path):
    assert unread_locals(os.path.join(ROOT, path)) == []
