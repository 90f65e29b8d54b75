"""mypy's stubtest over the stubs in this folder against the built modules.

Orvane loads with the stand-in host of host/ on the path. Importing the installer is its
install, so it gets a scratch copy of our page to install into, through sys._MEIPASS (the
bundle folder it honours): the check changes no file of ours. Extra arguments go to stubtest.
"""

import os
import shutil
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MODULES = ["Orvane", "Add_strategy_Orvane", "_orvane_odds", "orvane_odds"]


def main():
    os.environ["MYPYPATH"] = os.pathsep.join([str(ROOT / "stubs"), str(ROOT / "odds")])
    sys.path.insert(0, str(ROOT / "host"))
    with tempfile.TemporaryDirectory(prefix="orvane-stubtest-") as page:
        for name in ("index.html", "scripts.js"):
            shutil.copy(ROOT / "host" / "page" / name, page)
        sys._MEIPASS = page
        from mypy import stubtest

        sys.argv = ["stubtest", "--mypy-config-file", str(ROOT / "stubs" / "stubtest.ini"),
                    *MODULES, *sys.argv[1:]]
        return stubtest.main()


if __name__ == "__main__":
    sys.exit(main())
