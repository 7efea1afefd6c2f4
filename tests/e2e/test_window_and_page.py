"""The program starts, shows its window and serves its embedded page."""
import re

from conftest import WINDOW_TITLE
from harness.program import wait_until


def test_window_opens_with_title_size_and_minimum(program, x11):
    window = x11.find_window(WINDOW_TITLE)
    wait_until(lambda: x11.is_viewable(window), 10, "window never mapped")
    assert x11.geometry(window) == (1024, 768)
    assert x11.min_size(window) == (820, 400)


def test_page_loads_from_embedded_assets(page, desktop):
    assert page.title() == "Helper"
    assert page.url() == "helper://localhost/"
    # The document is the built index.html: one #app element, a module script and a style sheet.
    shape = page.execute("""
        return {
          apps: document.querySelectorAll('#app').length,
          moduleScripts: [...document.querySelectorAll('script[type=module][src^="/assets/"]')].length,
          styleSheets: [...document.querySelectorAll('link[rel=stylesheet][href^="/assets/"]')].length,
          iconFontLoaded: [...document.fonts].some(f => f.family.includes('Material Design Icons')),
        }""")
    assert shape == {"apps": 1, "moduleScripts": 1, "styleSheets": 1, "iconFontLoaded": True}
    page.screenshot(desktop.root / "page.png")


def test_reload_on_a_route_still_gets_the_page(page, program):
    page.navigate("helper://localhost/settings")
    page.wait_for("return !!document.querySelector('[data-view=settings]')", message="settings view not shown")
    page.refresh()
    page.wait_for("return !!document.querySelector('[data-view=settings]')", message="reload lost the page")
    for fallback in ("fallback to settings.html", "fallback to settings/index.html", "fallback to index.html"):
        assert f"Asset `settings` not found; {fallback}" in program.stdout


def test_served_policy_header(page):
    # The page reads its own response headers through a same-origin request.
    policy = page.execute_async("""
        fetch('/').then(r => done(r.headers.get('content-security-policy'))).catch(e => done('error: ' + e))""")
    directives = {d.split()[0]: d.split()[1:] for d in policy.split("; ")}
    assert set(directives) == {"default-src", "style-src", "script-src", "connect-src"}
    assert directives["default-src"][0] == "'self'"
    assert directives["default-src"][1].startswith("isolation-") and directives["default-src"][1].endswith("://localhost/")
    # Connections: what default-src allows, and the shell's loopback lane for large payloads.
    assert directives["connect-src"][:2] == directives["default-src"]
    assert len(directives["connect-src"]) == 3 and re.fullmatch(r"http://127\.0\.0\.1:\d+", directives["connect-src"][2])
    assert directives["style-src"] == ["'self'", "'unsafe-inline'"]
    assert directives["script-src"][0] == "'self'"
    assert len(directives["script-src"]) == 2 and directives["script-src"][1].startswith("'sha256-")


def test_closing_the_window_hides_it_and_the_process_stays(program, x11):
    window = x11.find_window(WINDOW_TITLE)
    wait_until(lambda: x11.is_viewable(window), 10, "window never mapped")
    for _ in range(2):
        x11.request_close(window)
        wait_until(lambda: not x11.is_viewable(window), 10, "close did not hide the window")
        program.wait_for_output("Window close intercepted, hiding to tray")
        assert program.is_running()
        x11.display.sync()


def test_no_display_is_a_clear_failure(launch, desktop):
    env = {"DISPLAY": "", "WAYLAND_DISPLAY": ""}
    started = launch(automation=False, extra_env=env)
    assert started.wait_for_exit() == 101
    assert "Failed to initialize gtk backend" in started.stderr
