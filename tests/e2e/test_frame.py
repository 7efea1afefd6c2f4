"""The page's frame in the real program: drawer, skeleton, log panel, splitter and theme.
Screenshots of the window go to build/e2e-screenshots for a reviewer to look at."""
import json

import pytest

from conftest import APP_IDENTIFIER
from harness.page_state import call_store, store_state
from harness.program import REPO, wait_until
from harness.webdriver import WebDriver

SCREENSHOTS = REPO / "build" / "e2e-screenshots"

VIEW_SHOWN = "const [view] = arguments; return !!document.querySelector(`[data-view='${view}']`)"
LOG_TEXT = "const list = document.querySelector('[data-test=log-list]'); return list ? list.innerText : null"
LOG_ROWS = ("return [...document.querySelectorAll('[data-test=log-list] .log-row')]"
            ".map(row => row.innerText.replace(/\\s+/g, ' '))")
PANE_SIZE = "return parseFloat(document.querySelector('[data-test=log-pane]').style.flexBasis)"


def screenshot(page, x11, name):
    # Read from the X server: WebDriver's own screenshot never answers while the view draws without
    # compositing. Two frames later the window shows what the page holds now.
    page.execute_async("requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 200)))")
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    x11.screenshot(x11.find_window("TESK Helper"), SCREENSHOTS / f"{name}.png")


def settings_file(desktop):
    return desktop.app_data_dir(APP_IDENTIFIER) / "settings.json"


def store_settings(desktop, **values):
    path = settings_file(desktop)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(values))


def stored_setting(desktop, key):
    try:
        return json.loads(settings_file(desktop).read_text()).get(key)
    except (OSError, ValueError):
        return None


def ready_page(launch):
    program = launch()
    program.wait_for_output("TESK Helper started")
    page = WebDriver(program)
    page.wait_for(VIEW_SHOWN, args=("home",), message="the home view never replaced the skeleton")
    return program, page


def open_log_panel(page):
    page.click("[data-test=log-bar]")
    page.wait_for("return !!document.querySelector('[data-test=log-list]')", message="the log panel did not open")


def test_drawer_navigates_between_the_three_views(launch):
    _, page = ready_page(launch)
    try:
        for item, view, path in (("nav-settings", "settings", "/settings"), ("nav-about", "about", "/about"),
                                 ("nav-home", "home", "/")):
            page.click(f"[data-test={item}]")
            page.wait_for(VIEW_SHOWN, args=(view,), message=f"{view} view never showed")
            assert page.execute("return location.pathname") == path
            assert page.execute(f"return document.querySelector('[data-test={item}]')"
                                ".classList.contains('v-list-item--active')")
        assert "TESK Helper" in page.execute("return document.querySelector('[data-test=drawer]').innerText")
    finally:
        page.close()


def test_a_failing_settings_load_leaves_the_skeleton_and_shows_one_error(desktop, launch, x11):
    # Without a documents entry the default local folder cannot be resolved, so the settings never load.
    (desktop.home / ".config/user-dirs.dirs").write_text("")
    program = launch()
    box = x11.find_window("Error")
    page = WebDriver(program)
    try:
        assert page.execute("return !!document.querySelector('[data-test=startup-skeleton]')")
        assert not page.execute("return !!document.querySelector('[data-view]')")
        x11.press(box, "Return")
        wait_until(lambda: x11.is_closed(box), 10, "the error box stayed open")
        lines = program.stdout.splitlines()
        rejection = [line for line in lines if "] Unhandled rejection: " in line]
        shown = [line for line in lines if "] Unexpected error: " in line]
        assert len(rejection) == 1 and len(shown) == 1
        assert rejection[0].split("Unhandled rejection: ")[1] == shown[0].split("Unexpected error: ")[1]
        # The drawer and the log bar keep working on the skeleton.
        open_log_panel(page)
        assert page.execute("return !!document.querySelector('[data-test=startup-skeleton]')")
    finally:
        page.close()


def choose_level(page, level, label):
    page.click("[data-test=level-menu]")
    # The menu grows in with a transition; its items take clicks once it has settled.
    page.wait_for("""const list = document.querySelector('[data-test=level-list]');
                     return !!list && getComputedStyle(list).visibility === 'visible'
                       && list.closest('.v-overlay__content').getAnimations().length === 0""",
                  message="the level menu did not open")
    page.click(f"[data-test=level-list] [data-level={level}]")
    page.wait_for("return document.querySelector('[data-test=level-menu]').innerText.trim() === arguments[0]",
                  args=(label,), message=f"the level did not change to {label}")


def test_log_panel_opens_filters_by_level_shows_shell_records_and_closes(desktop, tray_host, launch, x11):
    _, page = ready_page(launch)
    try:
        screenshot(page, x11, "light-log-closed")
        open_log_panel(page)
        wait_until(lambda: "Settings loaded" in (page.execute(LOG_TEXT) or ""), 20, "the start-up records never showed")

        choose_level(page, "error", "Error")
        # Only errors stay.
        wait_until(lambda: not any(hidden in page.execute(LOG_TEXT)
                                   for hidden in ("Settings loaded", "Update check failed")), 20,
                   "filtering at error kept info and warning records")
        choose_level(page, "debug", "Debug")
        wait_until(lambda: "Settings loaded" in page.execute(LOG_TEXT), 20, "the entries did not come back")
        wait_until(lambda: stored_setting(desktop, "logLevel") == "debug", 10, "the chosen level was not stored")

        # Closing the window hides it to the tray, which the shell logs at debug level.
        window = x11.find_window("TESK Helper")
        x11.request_close(window)
        wait_until(lambda: any(row.endswith("[system] Window close intercepted, hiding to tray")
                               for row in page.execute(LOG_ROWS)), 20, "the shell's debug record did not show")

        page.execute_async("window.__HELPER_BRIDGE__.invoke('window|show', {label: 'main'}).then(done, done)")
        wait_until(lambda: x11.is_viewable(window), 10, "the window did not come back")
        page.click("[data-test=log-toggle]")
        page.wait_for("return !document.querySelector('[data-test=log-list]')", message="the panel did not close")
        assert not store_state(page, "log")["isExpanded"]
    finally:
        page.close()


def test_dragging_the_handle_stores_the_log_panel_size(desktop, launch, x11):
    store_settings(desktop, logPanelSize=40)
    _, page = ready_page(launch)
    try:
        open_log_panel(page)
        page.wait_for(f"{PANE_SIZE} === 40", message="the pane did not open at its stored size")
        bar = page.rect("[data-test=log-bar]")
        main = page.rect(".v-main")
        # Grab the bar away from its buttons and pull it up by a tenth of the main area.
        x = bar["x"] + bar["width"] * 0.6
        y = bar["y"] + bar["height"] / 2
        page.drag((x, y), (x, y - main["height"] * 0.1), before_release=f"{PANE_SIZE} > 45")
        size = page.execute(PANE_SIZE)
        # The store keeps the size the splitter reported; the pane's style shows it rounded.
        wait_until(lambda: abs((stored_setting(desktop, "logPanelSize") or 0) - size) < 0.01, 10,
                   f"settings.json never held the dragged size {size}")
        assert stored_setting(desktop, "logPanelSize") == store_state(page, "log")["panelSize"]
        screenshot(page, x11, "light-log-open")
    finally:
        page.close()


@pytest.mark.parametrize("preference, dark", [("dark", True), ("light", False)])
def test_the_stored_theme_applies_after_a_restart(desktop, launch, x11, preference, dark):
    store_settings(desktop, themePreference=preference)
    program, page = ready_page(launch)
    try:
        page.wait_for("return document.querySelector('.v-application').classList.contains(arguments[0])",
                      args=(f"v-theme--{preference}",), message=f"the {preference} theme never applied")
        background = page.execute("return getComputedStyle(document.querySelector('.v-application')).backgroundColor")
        assert background == ("rgb(16, 21, 16)" if dark else "rgb(246, 251, 243)")
        if dark:
            screenshot(page, x11, "dark-log-closed")
            open_log_panel(page)
            call_store(page, "notifications", "success", "Sent back")
            # Shown once it has slid fully in from below the window's edge.
            page.wait_for("""const message = document.querySelector('.v-snackbar__wrapper');
                             return !!message && message.getBoundingClientRect().bottom < innerHeight - 4
                               && message.getAnimations().length === 0""",
                          message="the message never showed")
            screenshot(page, x11, "dark-log-open")
    finally:
        page.close()
        program.stop()


@pytest.mark.parametrize("desktop_theme, expected", [("Adwaita:dark", "dark"), ("Adwaita", "light")])
def test_without_a_stored_preference_the_page_follows_the_desktop_scheme(launch, desktop_theme, expected):
    program = launch(extra_env={"GTK_THEME": desktop_theme})
    program.wait_for_output("TESK Helper started")
    page = WebDriver(program)
    try:
        page.wait_for(VIEW_SHOWN, args=("home",), message="the home view never showed")
        page.wait_for("return document.querySelector('.v-application').classList.contains(arguments[0])",
                      args=(f"v-theme--{expected}",), message=f"the page did not follow the desktop's {expected} scheme")
    finally:
        page.close()


def test_the_system_theme_follows_the_desktop_when_it_switches(desktop, launch):
    desktop.start_settings_daemon("Adwaita")
    _, page = ready_page(launch)
    try:
        for theme_name, scheme in (("Adwaita-dark", "dark"), ("Adwaita", "light")):
            desktop.change_theme(theme_name)
            page.wait_for("return document.querySelector('.v-application').classList.contains(arguments[0])",
                          args=(f"v-theme--{scheme}",), message=f"the page stayed off the desktop's new {scheme} scheme")
    finally:
        page.close()
