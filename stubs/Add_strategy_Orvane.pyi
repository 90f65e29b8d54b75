# Types of the page installer. Importing the module is the install: it edits index.html and
# scripts.js under base_path (see the README on where the host puts it).
import os as os
import sys as sys
from collections.abc import Iterable

from _typeshed import StrOrBytesPath

code1: str
code2: str
code3: str
code4: str
base_path: str
file_path_html: str
file_path_js: str

def add_code_after_line(file_path: StrOrBytesPath, code_to_add: str, target_line: str) -> None: ...
def add_code_after_two_lines(file_path: StrOrBytesPath, code_to_add: str, target_line: str) -> None: ...
def add_code_after_three_lines(file_path: StrOrBytesPath, code_to_add: str, target_line: str) -> None: ...
def delete_blocks_from_html_file(file_path: StrOrBytesPath, start_markers: Iterable[str]) -> None: ...
def delete_blocks_from_js_file(file_path: StrOrBytesPath, start_markers: Iterable[str]) -> None: ...
