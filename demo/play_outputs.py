"""Every file a play writes, checked before the first bet: a play that could not keep its
chart, record or report would otherwise run to its end and fail there. Each folder must be
writable and have room for what the play will put there (written once and removed, so a full
disk is found now). And the half-written files that a killed run leaves behind, removed on
the next start (the folder is ours then)."""

import glob
import os
import tempfile

import records
import user_data

PARTIAL = ".partial"
# Room a play needs, with a margin: a chart is at most about 100 KiB and is written beside the
# one before it; a record is a row and a point per spin, with SQLite's journal beside it; a
# report is a few KiB.
CHART_BYTES = 2 * 128 * 1024
RECORD_BYTES = 512 * 1024
REPORT_BYTES = 16 * 1024


def _folder_problem(what, path):
    try:
        os.makedirs(path, exist_ok=True)
        # A real write, not os.access: root passes any permission check but not every write.
        with tempfile.TemporaryFile(dir=path):
            pass
    except OSError as error:
        return f"{what} {path} cannot be written: {error.strerror or error}"
    return None


def _room_problem(what, path, size):
    """Whether `size` bytes can be written in the folder: a file of that size written (to the
    disk, not only the cache) and removed."""
    try:
        with tempfile.TemporaryFile(dir=path) as f:
            block = b"\0" * 65536
            left = size
            while left > 0:
                f.write(block[:left])
                left -= len(block)
            f.flush()
            os.fsync(f.fileno())
    except OSError as error:
        return (f"{what} {path} has no room for what a play writes there ({size // 1024} KiB): "
                f"{error.strerror or error}")
    return None


def _file_problem(what, path):
    if not os.path.lexists(path):
        return None
    if not os.path.isfile(path):
        return f"{what} {path} is not a file"
    try:
        # r+b opens for writing without changing a byte.
        with open(path, "r+b"):
            pass
    except OSError as error:
        return f"{what} {path} cannot be written: {error.strerror or error}"
    return None


def _records_problem(path):
    problem = records.database_problem(path)
    if problem:
        # Never replaced on our own: it may hold every play the player has.
        return (f"the records database {path} {problem}; move it aside (rename it, for "
                f"example to {records.DB_NAME}.bad) and the next run starts a new one")
    return _file_problem("the records database", path)


def problems(folder, outbox=None):
    """What cannot be written: the user data folder and its form file, the records database,
    the charts folder and, for a report kept on this machine, the outbox."""
    found = [_folder_problem("the user data folder", folder),
             _file_problem("the form file", os.path.join(folder, user_data.FORM_FILE)),
             _records_problem(os.path.join(folder, records.DB_NAME)),
             _folder_problem("the charts folder", os.path.join(folder, "charts"))]
    if outbox is not None:
        found += [_folder_problem("the report outbox", os.path.join(outbox, sub))
                  for sub in ("", "tmp", "new", "cur")]
    if not any(found):
        found += [_room_problem("the charts folder", os.path.join(folder, "charts"), CHART_BYTES),
                  _room_problem("the user data folder", folder, RECORD_BYTES)]
        if outbox is not None:
            found.append(_room_problem("the report outbox", os.path.join(outbox, "tmp"), REPORT_BYTES))
    return [p for p in found if p]


def clean_partials(folder):
    """Removes what interrupted writes left (`*.partial`) in the folder and its charts folder;
    returns how many."""
    removed = 0
    for pattern in ("*" + PARTIAL, os.path.join("charts", "*" + PARTIAL)):
        for path in glob.glob(os.path.join(glob.escape(folder), pattern)):
            try:
                os.remove(path)
                removed += 1
            except OSError:
                pass
    return removed


def unique_partial(path):
    """A temporary name beside `path` that no other writer uses, opened for writing (binary)."""
    for attempt in range(100):
        partial = f"{path}.{os.getpid()}-{attempt}{PARTIAL}"
        try:
            return partial, open(partial, "xb")
        except FileExistsError:
            continue
    raise FileExistsError(f"no free temporary name beside {path}")
