"""Signatures for editors and help(): every exported function of both modules answers
inspect.signature with its parameters, while __doc__ stays what it was."""

import inspect

import pytest

from support.installer import FUNCTIONS as INSTALLER_FUNCTIONS
from support.installer import HTML_DOC, JS_DOC
from support.signatures import ORVANE_FUNCTIONS

PROCESS_DOC = (
    "\n    Parse HTML form data for Orvane.\n\n    Expected keys (tolerant):\n"
    "      - orvane_numbers   : list or csv string of ints (e.g. [8,11,...] or \"8,11,17,...\")\n"
    "      - orvane_progression : list or csv string (defaults to Fibonacci)\n\n"
    "    Returns:\n      [numbers:list[int], progression:list[float]]\n    ")

ORVANE_DOCS = {"process_orvane_data": PROCESS_DOC}
INSTALLER_DOCS = {"delete_blocks_from_html_file": HTML_DOC, "delete_blocks_from_js_file": JS_DOC}

CASES = ([("Orvane", name, params, ORVANE_DOCS.get(name))
          for name, params in ORVANE_FUNCTIONS.items()]
         + [("Add_strategy_Orvane", name, params, INSTALLER_DOCS.get(name))
            for name, params in INSTALLER_FUNCTIONS.items()])


@pytest.fixture
def module_of(orvane, installer):
    return {"Orvane": orvane, "Add_strategy_Orvane": installer}


@pytest.mark.parametrize("module, name, params, doc", CASES,
                         ids=[f"{m}.{n}" for m, n, _, _ in CASES])
def test_signature_names_every_parameter_and_doc_is_unchanged(module_of, module, name, params,
                                                              doc):
    fn = getattr(module_of[module], name)
    signature = inspect.signature(fn)
    assert tuple(signature.parameters) == params
    # A single parameter is taken by position only; the others by position or by keyword.
    kind = (inspect.Parameter.POSITIONAL_ONLY if len(params) == 1
            else inspect.Parameter.POSITIONAL_OR_KEYWORD)
    assert [p.kind for p in signature.parameters.values()] == [kind] * len(params)
    assert all(p.default is inspect.Parameter.empty for p in signature.parameters.values())
    assert fn.__doc__ == doc
    assert fn.__text_signature__.startswith("(")

