"""The shared record of a recording fake host: every call, in order, and the scripted answers.

`calls` holds (name, args, kwargs) tuples. `answers[name]` is a value, or a callable that
gets the call's arguments and returns the value.
"""

calls = []
answers = {}


def reset(**scripted):
    calls.clear()
    answers.clear()
    answers.update(scripted)


def answer(name, default, *args, **kwargs):
    calls.append((name, args, kwargs))
    value = answers.get(name, default)
    return value(*args, **kwargs) if callable(value) else value


def names():
    return [c[0] for c in calls]
