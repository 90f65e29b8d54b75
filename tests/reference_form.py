"""Plain-Python model of reading the saved strategy form, step by step."""

import ast
import json
import os


def reference_read(file_path):
    if os.stat(file_path).st_size == 0:
        return None
    with open(file_path, "r") as f:
        return json.load(f)


def _first_reading(raw, convert):
    value = ast.literal_eval(raw) if isinstance(raw, str) else raw
    if isinstance(value, (list, tuple)):
        return [convert(x) for x in value]
    return [convert(value)]


def reference_process(data):
    raw = data.get("orvane_numbers", [])
    try:
        candidates = _first_reading(raw, int)
    except Exception:
        candidates = []
        for piece in str(raw).replace(";", ",").split(","):
            piece = piece.strip()
            if piece == "":
                continue
            try:
                candidates.append(int(piece))
            except BaseException:
                pass
    numbers = []
    for n in candidates:
        if 0 <= n <= 36 and n not in numbers:
            numbers.append(n)

    raw = data.get("orvane_progression", [1, 1, 2, 3, 5, 8, 13, 21])
    try:
        progression = _first_reading(raw, float)
    except Exception:
        progression = [float(p) for p in str(raw).replace(";", ",").split(",") if str(p).strip()]
    if not progression:
        progression = [1, 1, 2, 3, 5, 8, 13, 21]
    return [numbers, progression]
