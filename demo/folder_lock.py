"""The demo owns the user data folder for the length of its play: two runs on one folder
would consume each other's form and mix their records. An exclusive lock on a file in the
folder (the operating system's own lock, through `filelock`: it works on Windows too, and
a killed process loses it at once), with a note beside it that says who holds it."""

import datetime
import os
import sys
import tempfile

import filelock

LOCK_NAME = "demo.lock"
OWNER_NAME = "demo.lock.owner"


class FolderBusy(Exception):
    """Another process holds the folder; the message says which."""


class FolderLock:
    def __init__(self, folder):
        self.folder = folder
        self.lock = filelock.FileLock(os.path.join(folder, LOCK_NAME))
        self.owner_path = os.path.join(folder, OWNER_NAME)

    def acquire(self):
        """Takes the lock or raises FolderBusy at once; OSError when the folder cannot be written."""
        if os.path.islink(self.lock.lock_file):
            # Opening it would truncate whatever it points at.
            raise OSError(f"{self.lock.lock_file} is a link; remove it (the demo makes its own)")
        try:
            self.lock.acquire(timeout=0)
        except filelock.Timeout:
            raise FolderBusy(f"the user data folder {self.folder} is in use by {self.holder()}; "
                             "wait for it to end, or set APPDATA to another folder") from None
        try:
            self._write_owner()
        except BaseException:
            self.lock.release()
            raise
        return self

    def release(self):
        if self.lock.is_locked:
            try:
                os.remove(self.owner_path)
            except OSError:
                pass
            self.lock.release()

    def holder(self):
        """The process named by the owner note, as far as it can be read."""
        try:
            with open(self.owner_path, encoding="utf-8") as f:
                note = f.read().strip()
        except (OSError, UnicodeDecodeError):
            note = ""
        return f"another process ({note})" if note else "another process"

    def _write_owner(self):
        started = datetime.datetime.now().isoformat(timespec="seconds")
        note = f"process {os.getpid()}, started {started}: {' '.join(sys.argv) or sys.executable}"
        # A name of our own, opened only if nothing (not even a link) stands there: a planted
        # link would otherwise have the note written into a file outside the folder.
        fd, partial = tempfile.mkstemp(prefix=OWNER_NAME + ".", suffix=".partial", dir=self.folder)
        try:
            with os.fdopen(fd, "w", encoding="utf-8") as f:
                f.write(note + "\n")
            os.replace(partial, self.owner_path)
        except BaseException:
            try:
                os.remove(partial)
            except OSError:
                pass
            raise

    def __enter__(self):
        return self.acquire()

    def __exit__(self, *exc):
        self.release()
