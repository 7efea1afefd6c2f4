"""What a link or a server can choose, in the real program with two mock platforms: the server the
API key goes to, the host a record's calls go to, the record archive's URL and the downloaded file's
name. Links arrive as second launches handed to the running program."""
import json
import sys
from pathlib import Path

import pytest

from conftest import APP_IDENTIFIER
from harness.page_state import call_store, store_state, use_server
from harness.program import wait_until
from harness.stored_records import days_ago
from harness.webdriver import WebDriver

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "mock_platform"))
from mock_platform import MockPlatform  # noqa: E402

API_KEY = "tk-untrusted-links-key"
LISTENING = "Deep link listener started"
MOUNTED = "return !!document.querySelector('#app .v-application')"
QUESTION = "Confirm server"


def serving(server):
    for n in range(1, 6):
        server.set_attachment(str(n), f"file {n}".encode(), filename=f"file{n}.txt", content_type="text/plain")
    return server


@pytest.fixture
def platform():
    """The server the program is set to."""
    with MockPlatform(api_key=API_KEY) as server:
        yield serving(server)


@pytest.fixture
def other():
    """A second server on another port, which only links name."""
    with MockPlatform(api_key=API_KEY) as server:
        yield serving(server)


def sign_in(driver, server):
    """Stores the key and makes `server` the program's server."""
    driver.wait_for(MOUNTED, message="the app never mounted")
    assert call_store(driver, "app", "setAuthToken", API_KEY) == {"ok": None}
    use_server(driver, server.host_text)


@pytest.fixture
def page(program, platform, desktop):
    """The running program, signed in to `platform`."""
    desktop.stub_command("xdg-open")
    program.wait_for_output(LISTENING)
    with WebDriver(program) as driver:
        sign_in(driver, platform)
        yield driver


def link(server, n, coll="company", ref=None):
    return f"rariravivo://open?id={n}&coll={coll}&ref={ref or n}&host={server.host_text}"


def hand_over(launch, url):
    assert launch(url, automation=False).wait_for_exit(timeout=10) == 0


def answer_box(x11, title, key):
    box = x11.find_window(title)
    x11.press(box, key)
    wait_until(lambda: x11.is_closed(box), 10, f"the {title!r} box stayed open")


def accept_server(x11):
    """Clicks Yes in the server question: the right one of its two buttons, which share the box's bottom edge."""
    box = x11.find_window(QUESTION)
    width, height = x11.geometry(box)
    x11.click(box, width * 3 // 4, height - 12)
    wait_until(lambda: x11.is_closed(box), 10, "the server question stayed open")


def records(page):
    return store_state(page, "files")["files"]


def checked_out(page, n):
    """The primary record of attachment n once its file is open and ready: until its opening wait is
    over, the copy counts as being taken by its editor, and a discard leaves it for the editor."""
    opened = f"Open complete: file{n}.txt"
    wait_until(lambda: any(entry["message"] == opened for entry in store_state(page, "log")["entries"]), 30,
               f"file{n} was never opened")
    return wait_until(lambda: next((r for r in records(page) if r["attachmentId"] == str(n)
                                    and r["status"] == "ready"), None), 30, f"file{n} never became ready")


def server_setting(page):
    app = store_state(page, "app")
    return app["serverMode"], app["customApiHost"]


def test_a_link_to_another_server_is_followed_only_after_the_user_agrees(page, program, launch, platform, other,
                                                                        desktop, x11):
    # The box may appear while the user types elsewhere: Return declines as Escape does.
    cancelled = f"Edit request cancelled: server {other.host_text} not accepted"
    for count, key in enumerate(("Escape", "Return"), start=1):
        hand_over(launch, link(other, 1))
        answer_box(x11, QUESTION, key)
        wait_until(lambda: program.stdout.count(cancelled) == count, 20, f"{key} did not decline the server")
        assert other.requests == [] and platform.requests == [], key
        assert records(page) == [] and not (desktop.documents / "TESK Helper").exists(), key
        assert server_setting(page) == ("custom", platform.host_text), key
        assert other.host_text not in (desktop.app_data_dir(APP_IDENTIFIER) / "settings.json").read_text(), key

    hand_over(launch, link(other, 1))
    accept_server(x11)
    checked_out(page, 1)
    assert len(other.requests_to("/api/attachment/1/edit")) == 1
    assert server_setting(page) == ("custom", other.host_text)


def test_send_back_and_discard_go_to_the_host_the_record_came_from(page, program, launch, platform, other, x11):
    hand_over(launch, link(platform, 1))
    first = checked_out(page, 1)
    hand_over(launch, link(other, 2))
    accept_server(x11)
    second = checked_out(page, 2)

    # The program now uses the other server; the first file still goes back where it came from.
    assert call_store(page, "files", "sendBack", first["id"]) == {"ok": None}
    assert [upload.data for upload in platform.uploads["1"]] == [b"file 1"] and platform.unlocks == ["1"]
    assert other.uploads == {} and other.unlocks == []

    hand_over(launch, link(platform, 3))
    accept_server(x11)
    checked_out(page, 3)
    assert call_store(page, "files", "discard", second["id"]) == {"ok": None}
    assert other.unlocks == ["2"] and platform.unlocks == ["1"]
    assert [r["attachmentId"] for r in records(page)] == ["3"]


def test_start_up_clean_up_releases_at_the_record_host_and_keeps_a_copy_whose_host_is_refused(
        launch, platform, other, desktop):
    first = launch()
    first.wait_for_output(LISTENING)
    with WebDriver(first) as driver:
        sign_in(driver, platform)
    settings = desktop.app_data_dir(APP_IDENTIFIER) / "settings.json"
    wait_until(lambda: settings.exists() and platform.host_text in settings.read_text(), 10,
               "the server was never saved")
    first.stop()

    editing = desktop.documents / "TESK Helper" / "Company" / "Files" / "Editing"
    editing.mkdir(parents=True)
    long_ago = days_ago(10)
    stale = []
    for n, host in ((2, other.host_text), (4, "evil.example.com")):
        (editing / f"file{n}.txt").write_text("unsent edit")
        stale.append({"id": f"record-{n}", "attachmentId": str(n), "localPath": str(editing / f"file{n}.txt"),
                      "filename": f"file{n}.txt", "mimetype": "text/plain", "srcCollection": "company",
                      "srcRef": str(n), "srcHost": host, "mode": "attachment", "isPrimary": True,
                      "checkedOutAt": long_ago, "status": "ready"})
    (desktop.app_data_dir(APP_IDENTIFIER) / "files.json").write_text(json.dumps({"checkedOutFiles": stale}))

    second = launch()
    second.wait_for_output("Startup cleanup complete")
    with WebDriver(second) as driver:
        after = records(driver)
    assert other.unlocks == ["2"] and platform.requests == []
    assert not (editing / "file2.txt").exists()
    assert [(r["id"], r["status"], r["error"]) for r in after] == [
        ("record-4", "error", "Host not allowed: evil.example.com")]
    assert (editing / "file4.txt").read_text() == "unsent edit"


@pytest.mark.parametrize("ref_in_link, ref, segment", [
    ("J1", "J1", "J1"),
    ("J1%3Fpage%3D2", "J1?page=2", "J1%3Fpage%3D2"),
    ("J1%23x", "J1#x", "J1%23x"),
    ("%252e%252e", "%2e%2e", "%252e%252e"),
])
def test_the_record_archive_is_asked_for_by_the_links_record_and_filed_under_it(page, launch, platform, desktop,
                                                                               ref_in_link, ref, segment):
    platform.set_zip("jobs", ref, [("site.pdf", b"%PDF site plan")])
    hand_over(launch, link(platform, 1, coll="jobs", ref=ref_in_link))
    wait_until(lambda: len(records(page)) == 2, 30, "the archive's record never arrived")
    assert [r.path for r in platform.requests if not r.path.endswith("/edit")] == [
        f"/api/attachment/helper-zip/jobs/{segment}"]
    record_folder = desktop.documents / "TESK Helper" / "Valuations" / ref
    assert (record_folder / "Attachments" / "site.pdf").read_bytes() == b"%PDF site plan"
    assert (record_folder / "Editing" / "file1.txt").read_bytes() == b"file 1"


@pytest.mark.parametrize("name, shown", [
    ("invoice\u202excod.exe", "invoice<U+202E>xcod.exe"),
    ("~$report.docx", "~$report.docx"),
])
def test_a_deceptive_file_name_from_the_server_is_refused(page, program, launch, platform, desktop, x11, name, shown):
    # The header carries the name's UTF-8 bytes, as a server sends them.
    platform.set_attachment("5", b"payload", content_type="text/plain",
                            content_disposition=f'attachment; filename="{name}"'.encode("utf-8").decode("latin-1"))
    hand_over(launch, link(platform, 5))
    answer_box(x11, "Error", "Return")
    message = f"The server sent an unsafe file name: {shown}"
    program.wait_for_output(f"Download failed for 5: {message}")
    assert [(r["status"], r["error"], r["localPath"]) for r in records(page)] == [("error", message, "")]
    assert list((desktop.documents / "TESK Helper" / "Company" / "Files" / "Editing").iterdir()) == []
