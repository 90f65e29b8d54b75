"""Source text for a fresh process that runs code in a second interpreter of that process.

The interpreters module is `_xxsubinterpreters` on 3.12 and `_interpreters` from 3.13 on, with
another API: the one raises what the code raised, the other returns a summary of it. The
function defined here answers alike on both: `refusal(source, isolated)` returns how `source`
failed, as "<class 'ImportError'>: message", or None when it ran. `isolated` gives the second
interpreter its own GIL and the import system's check of extension modules.
"""

PRELUDE = '''
def refusal(source, isolated=False):
    try:
        import _interpreters
    except ModuleNotFoundError:
        import _xxsubinterpreters as interpreters
        interp = interpreters.create(isolated=isolated)
        try:
            interpreters.run_string(interp, source)
        except interpreters.RunFailedError as e:
            return str(e)
        finally:
            interpreters.destroy(interp)
        return None
    interp = _interpreters.create("isolated" if isolated else "legacy")
    try:
        failure = _interpreters.exec(interp, source)
    finally:
        _interpreters.destroy(interp)
    if failure is None:
        return None
    kind = failure.type
    name = kind.__qualname__
    if kind.__module__ != "builtins":
        name = kind.__module__ + "." + name
    return "<class '" + name + "'>: " + failure.msg
'''
