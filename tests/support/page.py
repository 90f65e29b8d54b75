"""Our host page for the installer tests: a fresh copy of its files, the built installer module,
the install run in a fresh interpreter, the files as they were before any install; and what
a run as root must drop so that the permission bits stop it."""

import importlib.util
import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

PAGE = Path(__file__).resolve().parent.parent.parent / "host" / "page"  # from tests/support/


def built_module():
    spec = importlib.util.find_spec("Add_strategy_Orvane")
    assert spec is not None, "Add_strategy_Orvane is not built"
    return Path(spec.origin)


def run_python(code, path, cwd):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(str(p) for p in path))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, env=env, cwd=cwd, timeout=120)


def copy_page(folder):
    folder.mkdir(exist_ok=True)
    for name in ("index.html", "scripts.js", "styles.css"):
        shutil.copy(PAGE / name, folder / name)
    return folder


def install(host, code="import Add_strategy_Orvane", meipass=None, cwd=None):
    """Imports the installer in a fresh interpreter that finds it in `host`."""
    prefix = f"import sys; sys._MEIPASS = {str(meipass)!r}\n" if meipass else ""
    proc = run_python(prefix + textwrap.dedent(code), [host], cwd or host.parent)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout


ORIGINAL = (PAGE / "index.html").read_bytes().decode(), (PAGE / "scripts.js").read_bytes().decode()

# What lets root write through permission bits.
OVERRIDES = "-dac_override,-dac_read_search,-fowner,-linux_immutable"
