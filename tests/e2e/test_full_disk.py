"""A documents folder that fills up during a download, on a real small file system."""
import os
import subprocess

import pytest

from harness.page_state import use_server
from test_checkout import (DOCX, action_result, answer_box, editing_folder, office, platform,  # noqa: F401
                           primary, sign_in, start_action)

DISK_BYTES = 3 << 20


@pytest.fixture
def small_disk(desktop):
    """A 3 MiB tmpfs as the program's folder in Documents, mounted before the program starts."""
    folder = desktop.documents / "TESK Helper"
    folder.mkdir(parents=True)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={DISK_BYTES}", "tmpfs", str(folder)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a small file system here: {mounted.stderr.strip()}")
    yield folder
    subprocess.run(["umount", "--lazy", str(folder)], check=True)


def test_a_download_that_fills_the_disk_leaves_nothing_and_the_next_one_works(small_disk, page, program, platform,
                                                                               office, desktop, x11):
    sign_in(page, program)
    use_server(page, platform.host_text)
    platform.set_attachment("big", os.urandom(5 << 20), filename="big.docx", content_type=DOCX)
    start_action(page, "handleEditRequest",
                 {"host": platform.host_text, "coll": "company", "ref": "C1", "id": "big", "mode": "attachment"})
    answer_box(x11, "Error", "Return")
    assert action_result(page) == {"ok": True}

    editing = editing_folder(desktop, "Company", "Files")
    record = primary(page, "big")
    assert (record["status"], record["error"]) == (
        "error", f"failed to write bytes to file at path: {editing / 'big.docx'} with error: No space left on device")
    assert list(editing.iterdir()) == [], "the partial file gives its space back"

    small = os.urandom(2 << 20)
    platform.set_attachment("small", small, filename="small.docx", content_type=DOCX)
    start_action(page, "handleEditRequest",
                 {"host": platform.host_text, "coll": "company", "ref": "C1", "id": "small", "mode": "attachment"})
    assert action_result(page) == {"ok": True}
    assert primary(page, "small")["status"] in ("opening", "ready")
    assert (editing / "small.docx").read_bytes() == small
