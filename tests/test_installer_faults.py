"""A rewrite that fails must leave the page as it was: never truncated, never emptied, no
temporary file left beside it. Running as root, a read-only folder stops nothing, so the
failures are also injected (a full disk through /dev/full, a failing os call)."""

import builtins
import errno
import os
import tempfile

import pytest


PAGE_TEXT = "<select>\n    <option>A</option>\n</select>\n" * 50
ANCHOR = "<option>A</option>"


@pytest.fixture
def page(tmp_path):
    folder = tmp_path / "site"
    folder.mkdir()
    path = folder / "index.html"
    path.write_bytes(PAGE_TEXT.encode())
    path.chmod(0o644)
    return path


def unchanged(path):
    return (path.read_bytes() == PAGE_TEXT.encode()
            and os.listdir(path.parent) == [path.name]
            and path.stat().st_mode & 0o7777 == 0o644)


def insert(installer, page):
    installer.add_code_after_line(str(page), "\n<option>B</option>\n", ANCHOR)


def delete(installer, page):
    installer.delete_blocks_from_html_file(str(page), ["<select>"])


@pytest.fixture
def full_disk(monkeypatch):
    """Files opened for writing write to /dev/full: the data never fits."""
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full on this system")
    real_open = builtins.open

    def open_on_full_disk(file, mode="r", *args, **kwargs):
        f = real_open(file, mode, *args, **kwargs)
        if "w" in mode or "x" in mode:
            full = os.open("/dev/full", os.O_WRONLY)
            os.dup2(full, f.fileno())
            os.close(full)
        return f

    monkeypatch.setattr(builtins, "open", open_on_full_disk)


def test_full_disk_during_insertion(installer, page, capsys, full_disk):
    insert(installer, page)
    assert capsys.readouterr().out == "An error occurred: [Errno 28] No space left on device\n"
    assert unchanged(page)


def test_full_disk_during_deletion(installer, page, full_disk):
    with pytest.raises(OSError) as info:
        delete(installer, page)
    assert info.value.errno == errno.ENOSPC
    assert unchanged(page)


@pytest.mark.parametrize("step", ["fsync", "chmod", "replace"])
@pytest.mark.parametrize("operation", [insert, delete])
def test_failing_step_of_the_rewrite(installer, page, capsys, monkeypatch, step, operation):
    def failing(*args, **kwargs):
        raise OSError(errno.EIO, f"{step} failed")

    monkeypatch.setattr(os, step, failing)
    if operation is insert:
        operation(installer, page)
        assert capsys.readouterr().out == f"An error occurred: [Errno 5] {step} failed\n"
    else:
        with pytest.raises(OSError, match=f"{step} failed"):
            operation(installer, page)
    assert unchanged(page)


def test_a_text_that_cannot_be_written_half_way(installer, page, capsys):
    # The lines before the bad element would have been written already.
    installer.add_code_after_three_lines(str(page), 5, ANCHOR)
    assert capsys.readouterr().out == "An error occurred: write() argument must be str, not int\n"
    assert unchanged(page)


def test_a_page_refused_for_writing_is_not_replaced(installer, page, capsys, monkeypatch):
    # What the system says when the page itself may not be written (as for a read-only file
    # of another user); the folder would still allow the swap.
    real_open = builtins.open

    def refusing_open(file, mode="r", *args, **kwargs):
        if os.fspath(file) == str(page) and mode != "r":
            raise PermissionError(errno.EACCES, "Permission denied", str(page))
        return real_open(file, mode, *args, **kwargs)

    monkeypatch.setattr(builtins, "open", refusing_open)
    insert(installer, page)
    assert capsys.readouterr().out == f"An error occurred: [Errno 13] Permission denied: '{page}'\n"
    assert unchanged(page)


def permissions_bite():
    """Whether a read-only folder stops this process (it does not stop root)."""
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o555)
        try:
            os.close(os.open(os.path.join(folder, "probe"), os.O_CREAT | os.O_WRONLY))
        except PermissionError:
            return True
        finally:
            os.chmod(folder, 0o755)
    return False


not_as_root = pytest.mark.skipif(not permissions_bite(),
                                 reason="permissions do not stop this process (root)")


@not_as_root
def test_read_only_page(installer, page, capsys):
    page.chmod(0o444)
    try:
        insert(installer, page)
        assert capsys.readouterr().out == (
            f"An error occurred: [Errno 13] Permission denied: '{page}'\n")
        assert page.read_bytes() == PAGE_TEXT.encode()
        assert page.stat().st_mode & 0o7777 == 0o444
    finally:
        page.chmod(0o644)


@not_as_root
def test_read_only_folder(installer, page, capsys):
    page.parent.chmod(0o555)
    try:
        insert(installer, page)
        assert capsys.readouterr().out.startswith("An error occurred: [Errno 13] Permission denied")
    finally:
        page.parent.chmod(0o755)
    assert unchanged(page)


@pytest.mark.parametrize("mode", [0o600, 0o640, 0o755, 0o444])
def test_rewrite_keeps_the_permission_bits(installer, page, mode):
    if mode == 0o444 and permissions_bite():
        pytest.skip("a read-only page may be rewritten only where permissions do not bite")
    page.chmod(mode)
    delete(installer, page)  # the marker lines hold no div: each goes alone
    assert page.read_bytes() == b"    <option>A</option>\n</select>\n" * 50
    assert page.stat().st_mode & 0o7777 == mode
    assert os.listdir(page.parent) == [page.name]


def test_a_linked_page_is_written_through_the_link(installer, page, tmp_path):
    link_folder = tmp_path / "bundle"
    link_folder.mkdir()
    link = link_folder / "index.html"
    link.symlink_to(page)
    installer.add_code_after_line(str(link), "\n<option>B</option>\n", ANCHOR)
    assert link.is_symlink() and os.readlink(link) == str(page)
    assert page.read_text().startswith("<select>\n    <option>A</option>\n<option>B</option>\n")
    assert os.listdir(link_folder) == ["index.html"]
    assert os.listdir(page.parent) == [page.name]
