"""Imports run one way: the stand-in host (host/) never imports our demo application (demo/),
the demo's core imports neither front end, and the two front ends never import each other;
only the entry point chooses between them."""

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
