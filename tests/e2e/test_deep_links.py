"""Links of the program's scheme: registration with the desktop, the single running instance that
takes over later launches, and the page's intake of each link into an edit request against the
mock platform."""
import json
import os
import shutil
import signal
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import APP_IDENTIFIER, WINDOW_TITLE
from harness.page_state import call_store, use_server
from harness.process_info import web_processes_of
from harness.program import EXECUTABLE, wait_until
from harness.session_bus import gdbus, name_owner_pid
from harness.stored_records import days_ago
from harness.webdriver import WebDriver

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "mock_platform"))
from mock_platform import MockPlatform  # noqa: E402

BUS_NAME = APP_IDENTIFIER + ".SingleInstance"
OBJECT_PATH = "/com/tesk_helper/editor/SingleInstance"
ENTRY = "tesk-helper-handler.desktop"
API_KEY = "tk-deep-link-test-key"
LISTENING = "Deep link listener started"
HANDED_OVER = "Second instance launched, focusing existing window"
MOUNTED = "return !!document.querySelector('#app .v-application')"
# Logged right after the page has subscribed to links and read the ones that waited for it.
READ_AT_START_UP = "Skipping update check — handling cold-start deep link"
RELOADED = "The page's web process ended unexpectedly; the page is loaded again."
GAVE_UP = "The page's web process ended unexpectedly again within 10 seconds of being loaded again"


@pytest.fixture
def platform():
    with MockPlatform(api_key=API_KEY) as served:
        for n in range(1, 11):
            served.set_attachment(str(n), f"file {n}".encode(), filename=f"file{n}.txt", content_type="text/plain")
        yield served


@pytest.fixture
def opened(desktop):
    """The desktop's opener, recording what the edit requests open."""
    return desktop.stub_command("xdg-open")


def link(platform, n):
    return f"rariravivo://open?id={n}&host={platform.host_text}"


def store_api_key(program, platform):
    """Stores the key and makes the mock platform the server, so that its links need no question."""
    driver = WebDriver(program)
    try:
        driver.wait_for(MOUNTED, message="the app never mounted")
        assert "error" not in call_store(driver, "app", "setAuthToken", API_KEY)
        use_server(driver, platform.host_text)
    finally:
        driver.close()


@pytest.fixture
def listening(program, platform, opened):
    """The running instance, listening for links, with an API key for the mock platform."""
    program.wait_for_output(LISTENING)
    store_api_key(program, platform)
    return program


def stopped_after_storing_the_key(launch, desktop, platform):
    """A first start that leaves the entry, the API key and the server behind, and no running instance."""
    first = launch()
    first.wait_for_output(LISTENING)
    store_api_key(first, platform)
    settings = desktop.app_data_dir(APP_IDENTIFIER) / "settings.json"
    wait_until(lambda: settings.exists() and platform.host_text in settings.read_text(), 10, "the server was never saved")
    first.stop()
    wait_until(lambda: name_owner_pid(desktop, BUS_NAME) is None, 10, "the name outlived its instance")


def wait_handled(program, n):
    program.wait_for_output(f"Opening: file{n}.txt", timeout=30)


def assert_handled_once(program, platform, desktop, n):
    assert len(platform.requests_to(f"/api/attachment/{n}/edit")) == 1
    assert program.stdout.count(f"Downloaded: file{n}.txt") == 1
    [written] = desktop.documents.rglob(f"file{n}.txt")
    assert written.read_bytes() == f"file {n}".encode()


def hide(x11):
    window = x11.find_window(WINDOW_TITLE)
    wait_until(lambda: x11.is_viewable(window), 10, "window never mapped")
    x11.request_close(window)
    wait_until(lambda: not x11.is_viewable(window), 10, "close did not hide the window")
    return window


def has_focus(x11, window):
    """Whether the keyboard focus is on the window or inside it."""
    focus = x11.display.get_input_focus().focus
    while hasattr(focus, "id") and focus.id != x11.root.id:
        if focus.id == window.id:
            return True
        focus = focus.query_tree().parent
    return False


def hand_over(launch, *args):
    """A second launch: it must end with status 0 without a window of its own."""
    second = launch(*args, automation=False)
    assert second.wait_for_exit(timeout=10) == 0
    assert "TESK Helper started" not in second.stdout
    return second


def test_start_registers_the_scheme_with_the_desktop(program, desktop):
    query = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/rariravivo"], env=desktop.env,
                           capture_output=True, text=True, timeout=30)
    assert query.stdout.strip() == ENTRY
    applications = desktop.home / ".local/share/applications"
    assert (applications / ENTRY).read_text().splitlines() == [
        "[Desktop Entry]", "Type=Application", "Name=TESK Helper", f'Exec="{os.path.realpath(EXECUTABLE)}" %u',
        "Terminal=false", "MimeType=x-scheme-handler/rariravivo", "NoDisplay=true"]
    # update-desktop-database ran over the folder.
    assert f"x-scheme-handler/rariravivo={ENTRY}" in (applications / "mimeinfo.cache").read_text()


@pytest.mark.parametrize("missing,present,package", [
    ("update-desktop-database", "xdg-mime", "desktop-file-utils"),
    ("xdg-mime", "update-desktop-database", "xdg-utils"),
])
def test_a_missing_desktop_program_stops_start_up_naming_its_package(launch, desktop, missing, present, package):
    only = desktop.root / "only"
    only.mkdir()
    (only / present).symlink_to(shutil.which(present))
    started = launch(automation=False, extra_env={"PATH": str(only)})
    assert started.wait_for_exit() == 101
    assert f"Failed to setup app: {missing} could not be started (" in started.stderr
    assert f"); it comes with the Debian package {package}\n" in started.stderr
    assert (desktop.home / ".local/share/applications" / ENTRY).exists()


def test_the_bus_object_describes_its_one_method_and_refuses_wrong_arguments(program, desktop):
    program.wait_for_output("TESK Helper started")
    described = gdbus(desktop, "introspect", "--session", "--dest", BUS_NAME, "--object-path", OBJECT_PATH)
    assert "interface org.SingleInstance.DBus {" in described.stdout
    assert "ExecuteCallback(in  as argv,\n                      in  s cwd);" in described.stdout
    refused = subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={BUS_NAME}", OBJECT_PATH,
                              "org.SingleInstance.DBus.ExecuteCallback", "int32:7", "string:/tmp"],
                             env=desktop.env, capture_output=True, text=True, timeout=30)
    assert refused.returncode != 0 and "org.freedesktop.DBus.Error.InvalidArgs" in refused.stderr
    assert HANDED_OVER not in program.stdout


def test_a_second_launch_hands_its_link_over_raises_the_window_and_ends(listening, launch, platform, desktop,
                                                                         opened, x11):
    window = hide(x11)
    hand_over(launch, link(platform, 7))
    listening.wait_for_output(HANDED_OVER)
    wait_until(lambda: x11.is_viewable(window), 10, "the hand-over did not show the window")
    wait_until(lambda: has_focus(x11, window), 10, "the hand-over did not focus the window")
    wait_handled(listening, 7)
    assert_handled_once(listening, platform, desktop, 7)
    wait_until(lambda: opened.exists() and "file7.txt" in opened.read_text(), 10, "the file was not opened")


def test_a_second_launch_without_a_link_only_raises_the_window(listening, launch, platform, x11):
    window = hide(x11)
    for args in ((), (link(platform, 1), "extra")):
        hand_over(launch, *args)
    wait_until(lambda: listening.stdout.count(HANDED_OVER) == 2, 10, "not every launch was handed over")
    wait_until(lambda: x11.is_viewable(window), 10, "the hand-over did not show the window")
    # A bad link goes through the page and is only logged; it shows that the two before sent nothing.
    bad = f"rariravivo://open?host={platform.host_text}"
    hand_over(launch, bad)
    listening.wait_for_output(f"Could not parse deep link: {bad}")
    assert listening.stdout.count("Deep link received: ") == 1
    assert platform.requests_to("/api/attachment/") == []


def test_links_in_quick_succession_are_each_handled_once(listening, launch, platform, desktop):
    seconds = [launch(link(platform, n), automation=False) for n in (1, 2, 3)]
    for second in seconds:
        assert second.wait_for_exit(timeout=10) == 0
    for n in (1, 2, 3):
        wait_handled(listening, n)
    # One more link, handled after the three: by then a repeat of theirs would have started.
    hand_over(launch, link(platform, 4))
    wait_handled(listening, 4)
    for n in (1, 2, 3, 4):
        assert_handled_once(listening, platform, desktop, n)


def test_a_link_during_the_start_up_request_is_handled_after_it(launch, platform, desktop, opened):
    stopped_after_storing_the_key(launch, desktop, platform)
    platform.program("/api/attachment/1/edit", status=200, delay=3, body=b"file 1",
                     headers={"Content-Type": "text/plain", "Content-Disposition": 'attachment; filename="file1.txt"'})
    started = launch(link(platform, 1).replace("rariravivo", "RARIRAVIVO", 1))
    wait_until(lambda: platform.requests_to("/api/attachment/1/edit"), 30, "the start-up request never came")
    hand_over(launch, link(platform, 2))
    wait_handled(started, 1)
    wait_handled(started, 2)
    assert "Skipping update check — handling cold-start deep link" in started.stdout
    assert started.stdout.index(f"Deep link received: {link(platform, 2)}") > started.stdout.index("Opening: file1.txt")
    for n in (1, 2):
        assert_handled_once(started, platform, desktop, n)


def test_xdg_open_starts_the_program_for_a_link_and_then_hands_links_to_it(launch, platform, desktop, opened):
    stopped_after_storing_the_key(launch, desktop, platform)
    # As a GNOME session opens links: xdg-open hands the link to gio, which reads the entry's Exec.
    xdg_open = shutil.which("xdg-open", path="/usr/bin")
    gnome = {"XDG_CURRENT_DESKTOP": "GNOME"}
    cold = launch(link(platform, 5), executable=xdg_open, extra_env=gnome)
    instance = wait_until(lambda: name_owner_pid(desktop, BUS_NAME), 30, "xdg-open did not start the program")
    try:
        wait_handled(cold, 5)
        again = launch(link(platform, 6), executable=xdg_open, extra_env=gnome, automation=False)
        assert again.wait_for_exit(timeout=30) == 0
        wait_handled(cold, 6)
        assert cold.stdout.count(HANDED_OVER) == 1
        assert name_owner_pid(desktop, BUS_NAME) == instance
        for n in (5, 6):
            assert_handled_once(cold, platform, desktop, n)
    finally:
        os.kill(instance, signal.SIGTERM)


def test_without_a_session_bus_launches_run_side_by_side(launch):
    no_bus = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}
    instances = [launch(automation=False, extra_env=no_bus) for _ in range(2)]
    for instance in instances:
        instance.wait_for_output("TESK Helper started")
        assert "Running without the single-instance guard: " in instance.stdout
    assert all(instance.is_running() for instance in instances)


def started_with_links_clicked_during_start_up(launch, platform, first, later):
    """Starts the program with link `first`, then hands `later` over one after the other while the
    page is still loading its stores (the program already serves the bus, no page listener exists)."""
    started = launch(link(platform, first))
    started.wait_for_output("TESK Helper started")
    for n in later:
        hand_over(launch, link(platform, n))
    started.wait_for_output(READ_AT_START_UP, timeout=30)
    # At least the first of them came before the page listened; any later one may come either way.
    assert started.stdout.index(HANDED_OVER) < started.stdout.index(READ_AT_START_UP), \
        "the page was listening before the links were clicked"
    return started


@pytest.mark.parametrize("later", [[2], list(range(2, 11))], ids=["one-more-link", "nine-more-links"])
def test_links_clicked_while_the_program_starts_are_each_handled_once_in_click_order(launch, platform, desktop,
                                                                                     opened, later):
    stopped_after_storing_the_key(launch, desktop, platform)
    started = started_with_links_clicked_during_start_up(launch, platform, 1, later)
    clicked = [1, *later]
    for n in clicked:
        wait_handled(started, n)
    received = [started.stdout.index(f"Deep link received: {link(platform, n)}\n") for n in clicked]
    assert received == sorted(received)
    for n in clicked:
        assert_handled_once(started, platform, desktop, n)


def test_the_start_up_clean_up_spares_an_old_record_of_the_link_that_started_the_program(launch, platform, desktop,
                                                                                        opened):
    stopped_after_storing_the_key(launch, desktop, platform)
    first = launch(link(platform, 1))
    wait_handled(first, 1)
    first.wait_for_output("Startup cleanup complete", timeout=30)
    first.stop()
    [copy] = desktop.documents.rglob("file1.txt")
    copy.write_bytes(b"the user's unsent edits")
    # The record is older than the clean-up's five days.
    files_json = desktop.app_data_dir(APP_IDENTIFIER) / "files.json"
    stored = json.loads(files_json.read_text())
    [record] = stored["checkedOutFiles"]
    record["checkedOutAt"] = days_ago(6)
    files_json.write_text(json.dumps(stored))

    started = started_with_links_clicked_during_start_up(launch, platform, 1, [2])
    started.wait_for_output("Startup cleanup complete", timeout=30)
    wait_handled(started, 2)
    assert copy.exists() and copy.read_bytes() == b"the user's unsent edits"
    assert "1" not in platform.unlocks
    assert started.stdout.count(f"Deep link received: {link(platform, 1)}\n") == 1
    assert_handled_once(started, platform, desktop, 2)


def test_a_link_clicked_as_the_page_reloads_waits_for_the_new_page(listening, launch, platform, desktop, opened):
    driver = WebDriver(listening)
    try:
        driver.refresh()
    finally:
        driver.close()
    hand_over(launch, link(platform, 8))
    wait_handled(listening, 8)
    # The new page read it at its start: the link came before it listened, when only the gone page had.
    assert listening.stdout.index(READ_AT_START_UP) > listening.stdout.index(HANDED_OVER)
    assert_handled_once(listening, platform, desktop, 8)


def live_web_process(program, other_than=None):
    """The program's web process, once there is one other than `other_than` (which may linger unreaped)."""
    def found():
        return next((pid for pid in web_processes_of(program.process.pid) if pid != other_than), None)
    return wait_until(found, 30, "no web process under the program")


def test_a_link_clicked_after_the_web_process_ended_is_handled_by_the_page_loaded_again(listening, launch, platform,
                                                                                      desktop, opened):
    os.kill(live_web_process(listening), signal.SIGKILL)
    hand_over(launch, link(platform, 9))
    wait_handled(listening, 9)
    assert RELOADED in listening.stdout
    assert_handled_once(listening, platform, desktop, 9)


def test_a_page_whose_process_ends_again_soon_after_loading_again_is_not_loaded_once_more(listening):
    ended = live_web_process(listening)
    os.kill(ended, signal.SIGKILL)
    listening.wait_for_output(RELOADED)
    # Once the page loaded again has begun to run (its process is then surely connected).
    after_reload = listening.stdout.index(RELOADED)
    wait_until(lambda: "Settings loaded" in listening.stdout[after_reload:], 20, "the page was not loaded again")
    os.kill(live_web_process(listening, other_than=ended), signal.SIGKILL)
    listening.wait_for_output(GAVE_UP)
    assert listening.stdout.count(RELOADED) == 1
    assert listening.is_running()
