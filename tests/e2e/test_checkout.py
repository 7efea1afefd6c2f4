"""The check-out workflow in the real program: edit request, editor lock file, send back, discard, start-up."""
import errno
import hashlib
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path
from urllib.parse import urlsplit

import pytest

from conftest import APP_IDENTIFIER
from harness.file_opens import OnFirstOpen
from harness.office import OfficeApp
from harness.process_info import status_kib, web_process_of
from harness.page_state import call_store, store_state, use_server
from harness.program import wait_until
from harness.stored_records import days_ago
from harness.views import wait_for_text
from harness.webdriver import WebDriver

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "mock_platform"))
from mock_platform import MockPlatform  # noqa: E402

API_KEY = "tk_e2e_0123456789abcdef"
SAVED_AGAIN_WARNING = "report.docx changed after it was sent back; send it back again or discard it"
DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
ORIGINAL = b"PK\x03\x04 the document as the platform has it \x00\xff"


@pytest.fixture
def platform():
    with MockPlatform(api_key=API_KEY) as server:
        yield server


@pytest.fixture
def office(desktop):
    return OfficeApp(desktop)


def editing_folder(desktop, collection="Valuations", ref="J1"):
    return desktop.documents / "TESK Helper" / collection / ref / "Editing"


def sign_in(page, program):
    program.wait_for_output("Startup cleanup complete")
    assert call_store(page, "app", "setAuthToken", API_KEY) == {"ok": None}


def edit_request(page, platform, attachment_id, coll="jobs", ref="J1"):
    use_server(page, platform.host_text)
    request = {"host": platform.host_text, "coll": coll, "ref": ref, "id": attachment_id, "mode": "attachment"}
    assert call_store(page, "files", "handleEditRequest", request) == {"ok": None}


def records(page):
    return store_state(page, "files")["files"]


def primary(page, attachment_id):
    return next(r for r in records(page) if r["isPrimary"] and r["attachmentId"] == attachment_id)


def is_locked(page, record_id):
    return page.execute("""
        const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
        return pinia._s.get('files').isLocked(arguments[0]);""", record_id)


def start_action(page, action, *args):
    """Starts a files-store action that waits on a message box; `action_result` reads its outcome."""
    page.execute("""
        const [action, args] = arguments;
        const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
        window.__action = null;
        pinia._s.get('files')[action](...args).then(
          () => { window.__action = {ok: true}; }, e => { window.__action = {error: String(e)}; });""",
                 action, list(args))


def action_result(page):
    return page.wait_for("return window.__action", message="the action never finished")


def answer_box(x11, title, key):
    box = x11.find_window(title)
    x11.press(box, key)
    wait_until(lambda: x11.is_closed(box), 10, f"the {title!r} box stayed open")


def saves_and_lets_go_and_the_copy_is_kept(page, program, office, document, saved):
    """The editor saves `saved` into a released copy and lets go: the copy is kept, "ready", with the warning."""
    office.close(document, edited=saved)
    wait_until(lambda: [r["status"] for r in records(page)] == ["ready"], 10, "the saved copy was not kept")
    assert document.read_bytes() == saved
    wait_for_text(page, ".v-snackbar", SAVED_AGAIN_WARNING)
    program.wait_for_output(SAVED_AGAIN_WARNING)


def report_open_in_the_editor(page, program, platform, desktop):
    """Signs in and checks out a company report, which the editor then holds; answers its path and record id."""
    sign_in(page, program)
    platform.set_attachment("42", ORIGINAL, filename="report.docx", content_type=DOCX)
    edit_request(page, platform, "42", coll="company", ref="C1")
    return editing_folder(desktop, "Company", "Files") / "report.docx", primary(page, "42")["id"]


def test_edit_request_downloads_opens_unpacks_and_sends_back_the_edited_bytes(page, program, platform, office, desktop):
    sign_in(page, program)
    platform.set_attachment("42", ORIGINAL, filename="report.docx", content_type=DOCX)
    platform.set_zip("jobs", "J1", [("plans/site.pdf", b"%PDF site plan")],
                     missing=["gone.pdf\t77\tempty-content", "lost.pdf"])
    page.execute("""
        const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
        const store = pinia._s.get('files');
        window.__statuses = [];
        store.$subscribe(() => {
          const record = store.files.find(f => f.isPrimary);
          const last = window.__statuses[window.__statuses.length - 1];
          if (record && record.status !== last) window.__statuses.push(record.status);
        }, {flush: 'sync'});""")

    edit_request(page, platform, "42")

    document = editing_folder(desktop) / "report.docx"
    assert document.read_bytes() == ORIGINAL
    assert office.opened == [str(document)]
    assert page.execute("return window.__statuses") == ["downloading", "ready", "opening", "ready"]
    attachments = document.parent.parent / "Attachments"
    wait_until(lambda: len(records(page)) == 4, 20, "the archive's records never arrived")
    assert [(r["filename"], r["localPath"], r["status"], r.get("error")) for r in records(page)[1:]] == [
        ("plans/site.pdf", str(attachments / "plans" / "site.pdf"), "ready", None),
        ("gone.pdf", "", "error", "File on server is empty"),
        ("lost.pdf", "", "error", "File unavailable on server"),
    ]
    assert (attachments / "plans" / "site.pdf").read_bytes() == b"%PDF site plan"
    assert not (attachments / "_missing.txt").exists()
    stored = json.loads((desktop.app_data_dir(APP_IDENTIFIER) / "files.json").read_text())
    assert [r["filename"] for r in stored["checkedOutFiles"]] == ["report.docx", "plans/site.pdf", "gone.pdf", "lost.pdf"]

    record_id = primary(page, "42")["id"]
    page.wait_for("""
        const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
        return pinia._s.get('files').isLocked(arguments[0]);""", args=(record_id,),
                  message="the editor's lock file never marked the document")
    edited = ORIGINAL + b" and the user's edit"
    office.close(document, edited=edited)
    wait_until(lambda: not is_locked(page, record_id), 10, "the lock mark stayed after the editor closed")

    assert call_store(page, "files", "sendBack", record_id) == {"ok": None}
    assert [upload.data for upload in platform.uploads["42"]] == [edited]
    assert platform.uploads["42"][0].filename == "report.docx"
    assert platform.unlocks == ["42"]
    assert not document.exists() and not (attachments / "plans" / "site.pdf").exists()
    assert records(page) == []


def test_an_id_with_url_characters_stays_one_path_segment(page, program, platform, office, desktop):
    sign_in(page, program)
    odd_id = "7?x=1#y%"
    platform.set_attachment(odd_id, ORIGINAL, filename="odd.docx", content_type=DOCX)
    edit_request(page, platform, odd_id, ref="J2")
    document = editing_folder(desktop, ref="J2") / "odd.docx"
    assert document.read_bytes() == ORIGINAL
    record_id = primary(page, odd_id)["id"]
    office.close(document)
    wait_until(lambda: not is_locked(page, record_id), 10, "the lock mark stayed after the editor closed")
    assert call_store(page, "files", "sendBack", record_id) == {"ok": None}
    assert [urlsplit(r.path).path for r in platform.requests_to("/api/attachment/7")] == [
        f"/api/attachment/7%3Fx%3D1%23y%25/{action}" for action in ("edit", "replace", "helperunlock")]
    assert platform.unlocks == [odd_id]


SMALL_BODY = ORIGINAL * 100


def chunked(body):
    return b"%x\r\n" % len(body) + body + b"\r\n0\r\n\r\n"


@pytest.mark.parametrize("served, outcome", [
    # The body comes in chunks, which the HTTP layer goes by instead of the stated length; 3 GiB is a
    # length the engine gives one buffer (it refuses beyond 4 GiB).
    ({"headers": {"Transfer-Encoding": "chunked", "Content-Length": str(3 << 30)}, "body": chunked(SMALL_BODY)},
     "ready"),
    # A few KiB of a stated 16 GiB, then the server hangs up.
    ({"headers": {"Content-Length": str(16 << 30)}, "body": SMALL_BODY, "truncate_to": len(SMALL_BODY)},
     "error"),
], ids=["chunked-beside-3-GiB", "16-GiB-then-hang-up"])
def test_a_download_whose_server_states_gibibytes_costs_the_web_process_its_body_only(
        page, program, platform, office, desktop, x11, served, outcome):
    sign_in(page, program)
    served["headers"]["Content-Disposition"] = 'attachment; filename="report.docx"'
    platform.program("/api/attachment/42/edit", **served)
    web_process = web_process_of(program.process.pid)
    (Path("/proc") / str(web_process) / "clear_refs").write_text("5")  # the peak starts again from now
    resting = status_kib(web_process, "VmRSS")

    use_server(page, platform.host_text)
    start_action(page, "handleEditRequest",
                 {"host": platform.host_text, "coll": "company", "ref": "C1", "id": "42", "mode": "attachment"})
    if outcome == "error":
        answer_box(x11, "Error", "Return")
    assert action_result(page) == {"ok": True}

    record = primary(page, "42")
    assert record["status"] == outcome
    document = editing_folder(desktop, "Company", "Files") / "report.docx"
    if outcome == "ready":
        assert document.read_bytes() == SMALL_BODY
    else:
        assert not document.exists()
        program.wait_for_output(f"Download failed for 42: {record['error']}")
    # Far below the first buffer's 64 MiB, which a body of a few KiB does not fill.
    assert status_kib(web_process, "VmHWM") - resting < 32 * 1024


def test_send_back_while_the_editor_holds_the_file_finishes_when_it_lets_go(page, program, platform, office, desktop):
    document, record_id = report_open_in_the_editor(page, program, platform, desktop)

    assert call_store(page, "files", "sendBack", record_id) == {"ok": None}
    assert primary(page, "42")["status"] == "pending-cleanup"
    assert document.exists() and platform.unlocks == ["42"]

    office.close(document)
    wait_until(lambda: records(page) == [], 10, "the pending copy was never cleaned up")
    assert not document.exists()
    program.wait_for_output("Auto-cleaned after lock release: report.docx")


def test_a_copy_saved_again_after_its_send_back_is_kept_to_be_sent_again(page, program, platform, office, desktop):
    document, record_id = report_open_in_the_editor(page, program, platform, desktop)
    sent = ORIGINAL + b" saved before the send back"
    document.write_bytes(sent)
    assert call_store(page, "files", "sendBack", record_id) == {"ok": None}
    assert primary(page, "42")["status"] == "pending-cleanup"

    saved_again = sent + b" and saved again after it"
    office.close(document, edited=saved_again)
    wait_until(lambda: [r["status"] for r in records(page)] == ["ready"], 10, "the changed copy was not taken back")
    warning = "report.docx changed after it was sent back; send it back again or discard it"
    wait_for_text(page, ".v-snackbar", warning)
    program.wait_for_output(warning)
    assert document.read_bytes() == saved_again

    assert call_store(page, "files", "sendBack", record_id) == {"ok": None}
    assert [upload.data for upload in platform.uploads["42"]] == [sent, saved_again]
    assert records(page) == [] and not document.exists()


def test_a_save_landing_as_the_editor_closes_is_kept_whenever_it_comes(page, program, platform, office, desktop):
    # Large enough that reading the copy takes a while.
    sent = ORIGINAL + bytes(range(256)) * (40 << 12)
    sign_in(page, program)
    platform.set_attachment("42", sent, filename="report.docx", content_type=DOCX)
    edit_request(page, platform, "42", coll="company", ref="C1")
    document = editing_folder(desktop, "Company", "Files") / "report.docx"
    assert call_store(page, "files", "sendBack", primary(page, "42")["id"]) == {"ok": None}
    assert primary(page, "42")["status"] == "pending-cleanup"

    # As an office application saves on closing: the save written beside, renamed over the copy, then
    # the lock file gone.
    saved = sent + b" saved as the editor closed"
    staged = document.parent / "lu2612.tmp"
    staged.write_bytes(saved)

    def saves_and_lets_go():
        os.replace(staged, document)
        office.lock_file(document).unlink()

    # The moment the program opens the copy to read it, if it reads a copy its editor holds (the poll
    # comes every 3 s); else the editor closes in its own time.
    with OnFirstOpen(document, saves_and_lets_go) as opening:
        read_while_held = opening.wait(7)
    if not read_while_held:
        saves_and_lets_go()
    office.close(document)

    wait_until(lambda: [r["status"] for r in records(page)] == ["ready"], 10, "the saved copy was not kept")
    assert document.read_bytes() == saved
    wait_for_text(page, ".v-snackbar", SAVED_AGAIN_WARNING)
    program.wait_for_output(SAVED_AGAIN_WARNING)


@pytest.mark.parametrize("failing_path, response, message", [
    ("replace", {"status": 401, "body": b"Unauthorized"}, "Authentication failed \u2014 check your API key"),
    ("helperunlock", {"status": 500, "body": b"Lock service down"}, "Lock service down"),
])
def test_a_failed_send_back_ends_in_error_with_the_copy_kept(page, program, platform, office, desktop, x11,
                                                             failing_path, response, message):
    sign_in(page, program)
    platform.set_attachment("42", ORIGINAL, filename="report.docx", content_type=DOCX)
    edit_request(page, platform, "42", coll="company", ref="C1")
    document = editing_folder(desktop, "Company", "Files") / "report.docx"
    office.close(document, edited=b"edited")
    platform.program(f"/api/attachment/42/{failing_path}", method="PUT", **response)

    start_action(page, "sendBack", primary(page, "42")["id"])
    answer_box(x11, "Error", "Return")
    assert action_result(page) == {"ok": True}
    record = primary(page, "42")
    assert (record["status"], record["error"]) == ("error", message)
    assert document.read_bytes() == b"edited"
    program.wait_for_output(f"Upload failed for report.docx: {message}")


def test_discard_is_refused_while_the_editor_holds_the_file(page, program, platform, office, desktop, x11):
    document, record_id = report_open_in_the_editor(page, program, platform, desktop)

    start_action(page, "discard", record_id)
    answer_box(x11, "Error", "Return")
    assert action_result(page) == {"ok": True}
    assert primary(page, "42")["status"] == "ready" and document.exists()
    assert platform.unlocks == ["42"]

    office.close(document)
    assert call_store(page, "files", "discard", record_id) == {"ok": None}
    assert records(page) == [] and not document.exists()
    assert not (desktop.documents / "TESK Helper" / "Company").exists()


def test_discard_all_with_one_open_file(page, program, platform, office, desktop):
    sign_in(page, program)
    platform.set_attachment("42", ORIGINAL, filename="open.docx", content_type=DOCX)
    platform.set_attachment("43", b"closed", filename="closed.docx", content_type=DOCX)
    platform.set_zip("jobs", "J1", [("site.pdf", b"%PDF")])
    edit_request(page, platform, "42")
    edit_request(page, platform, "43")
    folder = editing_folder(desktop)
    office.close(folder / "closed.docx")
    wait_until(lambda: len(records(page)) == 3, 20, "the archive's record never arrived")

    assert call_store(page, "files", "discardGroup", "Valuations/J1") == {"ok": None}
    assert [(r["filename"], r["status"]) for r in records(page)] == [("open.docx", "pending-cleanup")]
    assert sorted(platform.unlocks) == ["42", "43"]
    assert not (folder / "closed.docx").exists() and not (folder.parent / "Attachments" / "site.pdf").exists()

    office.close(folder / "open.docx")
    wait_until(lambda: records(page) == [], 10, "the open file was never cleaned up")
    # The empty folders go right after the record.
    wait_until(lambda: not (desktop.documents / "TESK Helper" / "Valuations").exists(), 10,
               "the record's empty folders stayed")


def checked_out_in_a_first_run(launch, platform, office, desktop, names):
    """Checks out one company file per name (ids from 42 on) in a run that then stops; answers files.json."""
    first = launch()
    first.wait_for_output("TESK Helper started")
    page = WebDriver(first)
    try:
        sign_in(page, first)
        for attachment_id, name in enumerate(names, start=42):
            platform.set_attachment(str(attachment_id), ORIGINAL, filename=name, content_type=DOCX)
            edit_request(page, platform, str(attachment_id), coll="company", ref="C1")
            office.close(editing_folder(desktop, "Company", "Files") / name)
    finally:
        page.close()
    first.stop()
    platform.unlocks.clear()
    return desktop.app_data_dir(APP_IDENTIFIER) / "files.json"


def test_a_discarded_copy_opened_again_by_its_link_keeps_what_the_user_saves_into_it(page, program, platform, office,
                                                                                    desktop, launch):
    document, _ = report_open_in_the_editor(page, program, platform, desktop)
    assert call_store(page, "files", "discardGroup", "Company/Files") == {"ok": None}
    assert [r["status"] for r in records(page)] == ["pending-cleanup"] and platform.unlocks == ["42"]

    opened = len(office.opened)
    link = f"rariravivo://open?id=42&coll=company&ref=C1&host={platform.host_text}"
    assert launch(link, automation=False).wait_for_exit(timeout=10) == 0
    wait_until(lambda: office.opened[opened:] == [str(document)], 10, "the link did not open the copy again")

    saves_and_lets_go_and_the_copy_is_kept(page, program, office, document,
                                           ORIGINAL + b" saved after the link opened it again")


def test_start_up_releases_stale_records_and_repairs_an_interrupted_upload(launch, platform, office, desktop):
    files_json = checked_out_in_a_first_run(launch, platform, office, desktop, ["fresh.docx", "stale.docx"])
    # As if the program had stopped during a send back, and the second file were ten days old.
    stored = json.loads(files_json.read_text())
    fresh, stale = stored["checkedOutFiles"]
    fresh["status"] = "uploading"
    stale["checkedOutAt"] = days_ago(10)
    files_json.write_text(json.dumps(stored))

    second = launch()
    second.wait_for_output("Startup cleanup complete")
    page = WebDriver(second)
    try:
        after = records(page)
    finally:
        page.close()
    assert [(r["filename"], r["status"]) for r in after] == [("fresh.docx", "ready")]
    assert platform.unlocks == ["43"]
    folder = editing_folder(desktop, "Company", "Files")
    assert (folder / "fresh.docx").exists() and not (folder / "stale.docx").exists()
    assert "Cleaning up 1 stale file(s)" in second.stdout
    assert "File store loaded (2 checked-out files)" in second.stdout


def restarted_with_the_editor_holding(launch, office, files_json, document, **fields):
    """Lays `fields` over the stored record, lets the editor take its copy, and starts the program again."""
    stored = json.loads(files_json.read_text())
    stored["checkedOutFiles"][0].update(fields)
    files_json.write_text(json.dumps(stored))
    office.hold(document)
    program = launch()
    program.wait_for_output("Startup cleanup complete", timeout=120)
    return program, WebDriver(program), stored["checkedOutFiles"][0]["id"]


@pytest.mark.parametrize("saved", [None, ORIGINAL + b" saved after the restart"], ids=["unchanged", "saved into"])
def test_a_copy_sent_back_while_open_stays_pending_across_a_restart_until_its_editor_lets_go(launch, platform, office,
                                                                                             desktop, saved):
    files_json = checked_out_in_a_first_run(launch, platform, office, desktop, ["report.docx"])
    document = editing_folder(desktop, "Company", "Files") / "report.docx"
    # As a send back leaves a copy that its editor still held when the program stopped.
    program, page, record_id = restarted_with_the_editor_holding(
        launch, office, files_json, document, status="pending-cleanup",
        sentSize=len(ORIGINAL), sentSha256=hashlib.sha256(ORIGINAL).hexdigest())
    try:
        assert [r["status"] for r in records(page)] == ["pending-cleanup"]
        assert document.read_bytes() == ORIGINAL
        wait_until(lambda: is_locked(page, record_id), 10, "the held copy never got its lock mark")

        office.close(document, edited=saved)
        if saved is None:
            wait_until(lambda: records(page) == [], 10, "the pending copy was never cleaned up")
            assert not document.exists()
            program.wait_for_output("Auto-cleaned after lock release: report.docx")
        else:
            wait_until(lambda: [r["status"] for r in records(page)] == ["ready"], 10, "the saved copy was not kept")
            assert document.read_bytes() == saved
            program.wait_for_output(SAVED_AGAIN_WARNING)
    finally:
        page.close()


@pytest.mark.parametrize("reopened", [False, True], ids=["left open", "re-opened by its link"])
def test_an_old_copy_open_at_start_keeps_what_the_user_saves_into_it_after_its_release(launch, platform, office,
                                                                                       desktop, reopened):
    files_json = checked_out_in_a_first_run(launch, platform, office, desktop, ["report.docx"])
    document = editing_folder(desktop, "Company", "Files") / "report.docx"
    program, page, _ = restarted_with_the_editor_holding(launch, office, files_json, document,
                                                         checkedOutAt=days_ago(10))
    try:
        assert [r["status"] for r in records(page)] == ["pending-cleanup"] and platform.unlocks == ["42"]
        if reopened:
            opened = len(office.opened)
            edit_request(page, platform, "42", coll="company", ref="C1")
            wait_until(lambda: office.opened[opened:] == [str(document)], 10, "the link did not open the copy again")
            assert [r["status"] for r in records(page)] == ["pending-cleanup"]

        saves_and_lets_go_and_the_copy_is_kept(page, program, office, document, ORIGINAL + b" saved after the start")
    finally:
        page.close()


def test_a_record_stored_in_error_is_watched_after_a_restart_and_not_sent_while_held(launch, platform, office,
                                                                                     desktop):
    files_json = checked_out_in_a_first_run(launch, platform, office, desktop, ["report.docx"])
    document = editing_folder(desktop, "Company", "Files") / "report.docx"
    # As a send back whose unlock failed leaves it; the editor has had the copy open since.
    program, page, record_id = restarted_with_the_editor_holding(launch, office, files_json, document,
                                                                 status="error", error="Lock service down")
    send_back_disabled = "document.querySelector('[data-test=editing-row] [data-test=send-back]').disabled"
    try:
        wait_until(lambda: is_locked(page, record_id), 10, "the held copy never got its lock mark")
        wait_for_text(page, "[data-test=editing-row] [data-test=status-chip]", "Error")
        assert page.execute(f"return {send_back_disabled}") is True

        saved = ORIGINAL + b" saved whole"
        office.close(document, edited=saved)
        wait_until(lambda: not is_locked(page, record_id), 10, "the lock mark stayed after the editor let go")
        page.wait_for(f"return !{send_back_disabled}", message="Send back stayed disabled")
        assert call_store(page, "files", "sendBack", record_id) == {"ok": None}
        assert [upload.data for upload in platform.uploads["42"]] == [saved]
    finally:
        page.close()


def test_links_arriving_together_download_each_attachment_and_the_archive_once(page, program, platform, office,
                                                                                desktop):
    sign_in(page, program)
    # Two attachments of one record that the platform names alike, and the first one linked twice.
    platform.set_attachment("42", b"first", filename="report.docx", content_type=DOCX)
    platform.set_attachment("43", b"second", filename="report.docx", content_type=DOCX)
    platform.set_zip("jobs", "J1", [("site.pdf", b"%PDF")])
    use_server(page, platform.host_text)
    requests = [{"host": platform.host_text, "coll": "jobs", "ref": "J1", "id": attachment_id, "mode": "attachment"}
                for attachment_id in ("42", "42", "43")]
    assert page.execute_async("""
        const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
        const store = pinia._s.get('files');
        Promise.all(arguments[0].map(request => store.handleEditRequest(request)))
          .then(() => done('ok'), e => done(String(e)));""", requests) == "ok"
    wait_until(lambda: len(records(page)) == 3, 20, "the archive's record never arrived")

    assert len(platform.requests_to("/api/attachment/42/edit")) == 1
    assert len(platform.requests_to("/api/attachment/helper-zip/jobs/J1")) == 1
    folder = editing_folder(desktop)
    written = {r["attachmentId"]: Path(r["localPath"]).read_bytes() for r in records(page) if r["isPrimary"]}
    assert written == {"42": b"first", "43": b"second"}
    assert sorted(p.name for p in folder.iterdir() if not p.name.startswith(".~lock")) == ["report (1).docx",
                                                                                           "report.docx"]


def test_a_record_discarded_while_its_archive_unpacks_keeps_none_of_the_archive(page, program, platform, office,
                                                                                desktop):
    sign_in(page, program)
    platform.set_attachment("42", ORIGINAL, filename="report.docx", content_type=DOCX)
    archive = platform.set_zip("jobs", "J1", [("plans/site.pdf", b"%PDF site plan")])
    platform.program("/api/attachment/helper-zip/jobs/J1", method="GET", headers={"Content-Type": "application/zip"},
                     body=archive, delay=5)
    edit_request(page, platform, "42")
    document = editing_folder(desktop) / "report.docx"
    office.close(document)
    assert [r["attachmentId"] for r in records(page)] == ["42"]
    assert call_store(page, "files", "discard", primary(page, "42")["id"]) == {"ok": None}

    program.wait_for_output("Supplementary: downloaded and extracted 1 files")
    wait_until(lambda: not (document.parent.parent / "Attachments" / "plans" / "site.pdf").exists(), 10,
               "the archive's file stayed")
    assert records(page) == []
    # As a discard leaves them: the archive's own subfolder stays, and with it the record folder. The
    # empty folders go once the archive's files are deleted, one step after the last of them.
    wait_until(lambda: not document.parent.exists(), 10, "the empty Editing folder stayed")


def check_out_and_let_go(page, platform, office, document, attachment_id):
    """A link opens the document in the editor, which then closes it; answers the record's id."""
    edit_request(page, platform, attachment_id)
    record_id = primary(page, attachment_id)["id"]
    office.close(document)
    wait_until(lambda: not is_locked(page, record_id), 10, "the lock mark stayed after the editor closed")
    return record_id


def copy_deleted_then_sent_back(page, platform, office, folder):
    check_out_and_let_go(page, platform, office, folder / "a.docx", "42")
    (folder / "a.docx").unlink()
    record_id = check_out_and_let_go(page, platform, office, folder / "a.docx", "42")
    assert call_store(page, "files", "sendBack", record_id) == {"ok": None}
    assert not folder.exists()
    return "43"


def editing_folder_deleted(page, platform, office, folder):
    check_out_and_let_go(page, platform, office, folder / "a.docx", "42")
    check_out_and_let_go(page, platform, office, folder / "b.docx", "43")
    shutil.rmtree(folder)
    return "42"


@pytest.mark.parametrize("before", [copy_deleted_then_sent_back, editing_folder_deleted])
def test_a_document_opened_after_its_folder_went_gets_its_lock_mark(page, program, platform, office, desktop, before):
    sign_in(page, program)
    platform.set_attachment("42", ORIGINAL, filename="a.docx", content_type=DOCX)
    platform.set_attachment("43", ORIGINAL, filename="b.docx", content_type=DOCX)
    attachment_id = before(page, platform, office, editing_folder(desktop))

    edit_request(page, platform, attachment_id)
    record_id = primary(page, attachment_id)["id"]
    wait_until(lambda: is_locked(page, record_id), 10, "the open document never got its lock mark")


@pytest.fixture
def small_disk(desktop):
    """Mounts small tmpfs file systems over folders of the test; all are unmounted at the end."""
    mounted = []

    def mount(folder):
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(folder)], capture_output=True)
        if done.returncode != 0:
            pytest.skip(f"cannot mount a small file system here: {done.stderr.decode(errors='replace').strip()}")
        mounted.append(folder)

    yield mount
    for folder in mounted:
        subprocess.run(["umount", "-l", str(folder)], check=False)


def fill(folder):
    """Writes a file into the folder until its disk has no byte left."""
    with open(folder / "filler", "wb", buffering=0) as filler:
        try:
            while True:
                filler.write(b"\0" * 4096)
        except OSError as error:
            assert error.errno == errno.ENOSPC


def test_a_check_out_whose_record_cannot_be_saved_ends_and_the_next_link_works(page, program, platform, office,
                                                                                desktop, x11, small_disk):
    sign_in(page, program)
    platform.set_attachment("41", ORIGINAL, filename="earlier.docx", content_type=DOCX)
    platform.set_attachment("42", ORIGINAL, filename="report.docx", content_type=DOCX)
    edit_request(page, platform, "41", coll="company", ref="C1")
    data = desktop.app_data_dir(APP_IDENTIFIER)
    kept = {path.name: path.read_bytes() for path in data.iterdir() if path.is_file()}

    # The app data folder fills up: the same files on a disk with no byte left.
    small_disk(data)
    for name, content in kept.items():
        (data / name).write_bytes(content)
    fill(data)
    request = {"host": platform.host_text, "coll": "company", "ref": "C1", "id": "42", "mode": "attachment"}
    start_action(page, "handleEditRequest", request)
    answer_box(x11, "Error", "Return")
    assert action_result(page) == {"ok": True}
    program.wait_for_output("Download failed for 42: Could not save the list of checked-out files: ")
    assert [r["attachmentId"] for r in records(page)] == ["41"]
    assert (data / "files.json").read_bytes() == kept["files.json"]
    assert sorted(path.name for path in data.iterdir()) == sorted([*kept, "filler"])

    (data / "filler").unlink()
    edit_request(page, platform, "42", coll="company", ref="C1")
    assert primary(page, "42")["status"] == "ready"
    assert (editing_folder(desktop, "Company", "Files") / "report.docx").read_bytes() == ORIGINAL
    stored = json.loads((data / "files.json").read_text())
    assert [r["attachmentId"] for r in stored["checkedOutFiles"]] == ["41", "42"]


def test_a_link_that_starts_the_program_keeps_its_old_record_from_the_start_up_clean_up(launch, platform, office,
                                                                                        desktop):
    files_json = checked_out_in_a_first_run(launch, platform, office, desktop, ["started.docx", "queued.docx"])
    stored = json.loads(files_json.read_text())
    for record in stored["checkedOutFiles"]:
        record["checkedOutAt"] = days_ago(6)
    files_json.write_text(json.dumps(stored))
    # An editor that never takes the file: the start-up request waits for its lock file, and the
    # second link queues behind it.
    desktop.stub_command("xdg-open")

    def link(attachment_id):
        return f"rariravivo://open?id={attachment_id}&host={platform.host_text}&coll=company&ref=C1"

    second = launch(link(42))
    second.wait_for_output("Opening: started.docx", timeout=30)
    assert launch(link(43), automation=False).wait_for_exit(timeout=10) == 0
    second.wait_for_output("Startup cleanup complete", timeout=30)
    page = WebDriver(second)
    try:
        # The queued link re-opens its file after the clean-up; the editor stand-in never takes it.
        wait_until(lambda: [(r["filename"], r["status"]) for r in records(page)] == [
            ("started.docx", "ready"), ("queued.docx", "ready")], 30, "the linked records did not stay")
    finally:
        page.close()
    assert platform.unlocks == []
    folder = editing_folder(desktop, "Company", "Files")
    assert (folder / "started.docx").exists() and (folder / "queued.docx").exists()
