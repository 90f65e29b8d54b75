"""The stand-in host's modules (host/) loaded under names of their own, so that they never meet
the recording fake host that tests/fakehost puts first on the path."""

import importlib.util
import os

HOST = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "host")


def load_standin(name):
    spec = importlib.util.spec_from_file_location(f"standin_{name}", os.path.join(HOST, f"{name}.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
