"""The page's file service through the real bridge: scopes, raw bytes and the folder watch."""
import os
import shutil
import subprocess

import pytest

from harness.program import EXECUTABLE
from harness.webdriver import WebDriver

INVOKE = """
const [command, args, headers] = arguments;
window.__HELPER_BRIDGE__.invoke(command, args, headers ? {headers} : undefined)
  .then(value => done({ok: value instanceof ArrayBuffer ? Array.from(new Uint8Array(value)) : value}))
  .catch(error => done({error: String(error)}));
"""


def invoke(page, command, args, headers=None):
    return page.execute_async(INVOKE, command, args, headers)


@pytest.fixture
def editing(desktop):
    folder = desktop.documents / "TESK Helper" / "Company" / "C1" / "Editing"
    folder.mkdir(parents=True)
    (folder / "report.docx").write_bytes(b"document")
    (folder / ".~lock.report.docx#").write_text("lock")
    return folder


def test_lock_file_exists_answers_but_cannot_be_read(page, editing):
    lock = str(editing / ".~lock.report.docx#")
    assert invoke(page, "file|exists", {"path": lock}) == {"ok": True}
    assert invoke(page, "file|read-file", {"path": lock}) == {"error": "forbidden path: " + lock}
    assert invoke(page, "file|read-file", {"path": str(editing / "report.docx")}) == {"ok": list(b"document")}


def test_paths_outside_the_documents_folder_are_refused(page, desktop, editing):
    outside = desktop.root / "outside"
    outside.mkdir()
    (outside / "secret.txt").write_text("secret")
    link = desktop.documents / "escape.txt"
    link.symlink_to(outside / "secret.txt")
    for command, path in [("file|read-file", str(link)),
                          ("file|exists", str(outside / "secret.txt")),
                          ("file|remove", str(link)),
                          ("file|read-dir", str(desktop.home))]:
        assert invoke(page, command, {"path": path}) == {"error": "forbidden path: " + path}, command
    assert link.is_symlink() and (outside / "secret.txt").exists()


ROUND_TRIP = """
const [path, size] = arguments;
const bridge = window.__HELPER_BRIDGE__;
const data = new Uint8Array(size);
for (let i = 0; i < data.length; i++) data[i] = (i * 131 + 7) & 255;
bridge.invoke('file|write-file', data, {headers: {path: encodeURIComponent(path), options: '{}'}})
  .then(() => bridge.invoke('file|read-file', {path}))
  .then(async buffer => {
    const back = new Uint8Array(buffer);
    // Read again into a view the call offers: the answer is then that memory itself.
    const room = new Uint8Array(size + 10);
    const into = await bridge.invoke('file|read-file', {path}, {into: room.subarray(3)});
    done({length: back.length, same: back.every((b, i) => b === data[i]),
          intoPlace: into.buffer === room.buffer && into.byteOffset === 3 && into.length === size &&
                     into.every((b, i) => b === data[i])});
  })
  .catch(error => done({error: String(error)}));
"""

LARGE = 2 * 4 * 1024 * 1024 + 12345


def round_trip(page, target, size):
    assert page.execute_async(ROUND_TRIP, str(target), size) == {"length": size, "same": True, "intoPlace": True}
    assert target.read_bytes() == bytes((i * 131 + 7) & 255 for i in range(size))


# Small payloads travel inside the call; large ones in several sealed segments and parts through
# the web-process extension.
@pytest.mark.parametrize("size", [300000, LARGE])
def test_write_then_read_round_trips_a_binary_file(page, editing, size):
    assert page.execute("return [typeof __HELPER_BULK_SEND__, typeof __HELPER_BULK_FETCH__]") == ["function", "function"]
    round_trip(page, editing / "Résumé (1).bin", size)


def test_without_the_web_process_extension_large_payloads_go_over_the_loopback_lane(launch, desktop, editing):
    alone = desktop.root / "alone"
    alone.mkdir()
    shutil.copy(EXECUTABLE, alone / "tesk-helper")
    program = launch(executable=alone / "tesk-helper")
    program.wait_for_output("TESK Helper started")
    page = WebDriver(program)
    page.wait_for("return !!document.querySelector('#app .v-application')")
    assert page.execute("return [typeof __HELPER_BULK_SEND__, typeof __HELPER_BULK_FETCH__]") == ["undefined", "undefined"]
    round_trip(page, editing / "large.bin", LARGE)
    page.close()


def test_mkdir_and_remove_follow_their_options(page, editing):
    folder = str(editing.parent / "Attachments")
    assert invoke(page, "file|mkdir", {"path": folder, "options": {"recursive": True}}) == {"ok": None}
    assert invoke(page, "file|mkdir", {"path": folder, "options": {"recursive": True}}) == {"ok": None}
    assert invoke(page, "file|remove", {"path": str(editing)}) == {
        "error": f"failed to remove path: {editing} with error: Directory not empty"}
    assert invoke(page, "file|read-dir", {"path": str(editing.parent)})["ok"] is not None


def test_watch_reports_a_lock_file_made_by_another_process(page, editing):
    started = page.execute_async("""
        const [folder] = arguments;
        const bridge = window.__HELPER_BRIDGE__;
        window.__watchMessages = [];
        const id = bridge.transformCallback(packet => window.__watchMessages.push(packet), false);
        bridge.invoke('file|watch', {paths: [folder], options: {recursive: false, delayMs: 500},
                                     onEvent: '__CHANNEL__:' + id})
          .then(rid => done({rid})).catch(error => done({error: String(error)}));
    """, str(editing))
    assert "rid" in started, started
    lock = editing / ".~lock.notes.odt#"
    subprocess.run(["touch", str(lock)], check=True)
    page.wait_for("return window.__watchMessages.length > 0", timeout=10, message="no watch message")
    packets = page.execute("return window.__watchMessages")
    assert packets[0]["index"] == 0
    assert str(lock) in packets[0]["message"]["paths"]

    assert invoke(page, "resource|close", {"rid": started["rid"]}) == {"ok": None}
    count = len(page.execute("return window.__watchMessages"))
    subprocess.run(["touch", str(editing / ".~lock.later.odt#")], check=True)
    subprocess.run(["sleep", "1.5"], check=True)
    assert len(page.execute("return window.__watchMessages")) == count
    assert invoke(page, "resource|close", {"rid": started["rid"]}) == {
        "error": f"The resource id {started['rid']} is invalid."}


def test_many_folder_watches_share_one_inotify_instance(page, program, editing):
    pid = program.process.pid

    def inotify_instances():
        def kind(fd):
            try:
                return os.readlink(f"/proc/{pid}/fd/{fd}")
            except FileNotFoundError:  # closed while we looked
                return None
        return [kind(fd) for fd in os.listdir(f"/proc/{pid}/fd")].count("anon_inode:inotify")

    before = inotify_instances()  # the toolkit may hold one of its own
    folders = [editing / f"folder-{i}" for i in range(300)]
    for folder in folders:
        folder.mkdir()
    started = page.execute_async("""
        const [folders] = arguments;
        const bridge = window.__HELPER_BRIDGE__;
        window.__lastWatch = [];
        const calls = folders.map((folder, i) => {
          const id = bridge.transformCallback(
              packet => { if (i === folders.length - 1) window.__lastWatch.push(packet); }, false);
          return bridge.invoke('file|watch', {paths: [folder], options: {delayMs: 100}, onEvent: '__CHANNEL__:' + id})
            .then(rid => ({rid}), error => ({error: String(error)}));
        });
        Promise.all(calls).then(done);
    """, [str(folder) for folder in folders])
    assert [answer for answer in started if "rid" not in answer] == []
    assert inotify_instances() - before <= 1

    with open(f"/proc/{pid}/limits") as limits:
        soft, hard = next(line for line in limits if line.startswith("Max open files")).split()[3:5]
    assert soft == hard, "the soft descriptor limit is raised to the hard one at start"

    subprocess.run(["touch", str(folders[-1] / "changed.txt")], check=True)
    page.wait_for("return window.__lastWatch.length > 0", timeout=10, message="the last watch sent nothing")
    assert str(folders[-1] / "changed.txt") in page.execute("return window.__lastWatch")[0]["message"]["paths"]
