"""Comparing a saved-form reader with its plain-Python model: the outcome of a call, and an
equality that holds for NaN and keeps element types apart."""

import math


def outcome(fn, *args):
    try:
        return ("ok", fn(*args))
    except Exception as e:  # the kind of failure must match, not its wording
        return ("raised", type(e))


def same(a, b):
    """Equality that also holds for NaN in the same places and for the same element types."""
    if isinstance(a, float) and isinstance(b, float):
        return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return type(a) is type(b) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return type(a) is type(b) and a == b
