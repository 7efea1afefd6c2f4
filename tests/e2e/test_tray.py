"""The tray icon, its Show / Quit menu, and running on a desktop without an indicator library."""
import struct

import pytest

from conftest import WINDOW_TITLE
from harness.program import wait_until

INDICATOR_LIBRARIES = ("libayatana-appindicator3.so.1", "libappindicator3.so.1",
                       "libayatana-appindicator3.so", "libappindicator3.so")


@pytest.fixture
def tray(tray_host, program):
    return tray_host.wait_for_item()


def test_icon_registers_with_show_and_quit_menu(tray, tray_host, desktop):
    assert len(tray_host.registered) == 1
    properties = tray.properties()
    assert properties["Status"] == "Active"
    assert properties["Category"] == "ApplicationStatus"
    # The icon is the window icon, written as a PNG where the item's theme path points.
    icon = desktop.runtime_dir / "com.tesk-helper.editor" / "tray" / (properties["IconName"] + ".png")
    assert properties["IconThemePath"] == str(icon.parent)
    png = icon.read_bytes()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    assert struct.unpack(">II", png[16:24]) == (32, 32)

    items = tray.menu_layout()
    assert [item.get("label") for item in items] == ["Show", "Quit"]
    for item in items:
        assert item.get("enabled", True) and item.get("visible", True)
        assert item.get("type", "standard") == "standard"
        assert "toggle-type" not in item and "icon-name" not in item and "shortcut" not in item


def test_show_brings_the_closed_window_back(tray, program, x11):
    window = x11.find_window(WINDOW_TITLE)
    wait_until(lambda: x11.is_viewable(window), 10, "window never mapped")
    x11.request_close(window)
    wait_until(lambda: not x11.is_viewable(window), 10, "close did not hide the window")

    tray.click("Show")
    program.wait_for_output("Tray menu: Show")
    wait_until(lambda: x11.is_viewable(window), 10, "Show did not bring the window back")
    assert x11.find_window(WINDOW_TITLE).id == window.id
    assert program.is_running()


def test_quit_ends_the_process_with_status_zero(tray, program):
    tray.click("Quit")
    assert program.wait_for_exit() == 0
    assert "Tray menu: Quit" in program.stdout


def test_runs_without_an_indicator_library_and_closing_then_quits(launch, desktop, x11):
    # The libraries live in the system folders, which LD_LIBRARY_PATH cannot hide; files of the
    # same names that come first on the search path make every load fail instead.
    decoys = desktop.root / "no-indicator"
    decoys.mkdir()
    for name in INDICATOR_LIBRARIES:
        (decoys / name).write_text("not a library\n")
    started = launch(extra_env={"LD_LIBRARY_PATH": str(decoys)})
    started.wait_for_output("TESK Helper started")
    assert "Running without a tray icon: Failed to load ayatana-appindicator3 or appindicator3 dynamic library" \
        in started.stdout
    for name in INDICATOR_LIBRARIES:
        assert f"{decoys / name}: file too short" in started.stdout
    window = x11.find_window(WINDOW_TITLE)
    wait_until(lambda: x11.is_viewable(window), 10, "window never mapped")
    assert started.is_running()
    # With no tray to bring a hidden window back, closing the window ends the program like Quit.
    x11.request_close(window)
    assert started.wait_for_exit() == 0
    assert "Window closed without a tray icon, quitting" in started.stdout
