"""The settings and about views on the real program, talking to the mock platform."""
import sys
from pathlib import Path

from harness.views import click, click_text, freeze_animation, go_to, screenshots, text_of, type_into, wait_for_text

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "mock_platform"))
from mock_platform import MockPlatform  # noqa: E402

KEY = "e2e-key-0123456789abcdef"
RESULT = "[data-test=connection-result]"


def save_key(program, page, key):
    click(page, "[data-test=add-api-key], [data-test=change-api-key]")
    type_into(page, "[data-test=new-api-key] input", key)
    click(page, "[data-test=save-api-key]")
    # The secure store derives its key anew for each save, which takes seconds on a busy machine.
    page.wait_for("return !document.querySelector('[data-test=new-api-key]')", timeout=120,
                  message=f"the key was never saved; log:\n{program.stdout[-2000:]}")


def run_connection_test(page, expected):
    click(page, "[data-test=test-connection]")
    page.wait_for("const e = document.querySelector(arguments[0]); return e && e.dataset.result === arguments[1]",
                  args=(RESULT, expected), message=f"the test never answered {expected}; shown: {text_of(page, RESULT)!r}")
    return text_of(page, RESULT)


def test_api_key_and_connection_test_against_the_platform(program, page):
    program.wait_for_output("Settings loaded", timeout=60)
    with MockPlatform(api_key=KEY) as platform:
        go_to(page, "/settings", "settings")
        assert "Not set" in text_of(page, "[data-test=api-key-block]")
        click_text(page, "[data-test=server-mode] button", "Custom host")
        type_into(page, "[data-test=custom-host] input", platform.host_text)
        program.wait_for_output(f"Custom API host set to {platform.host_text}")

        save_key(program, page, f"  {KEY} ")
        wait_for_text(page, "[data-test=masked-key]", "e2e-...cdef")
        program.wait_for_output("API key updated")
        assert run_connection_test(page, "ok") == "Connection successful!"
        assert platform.requests_to("/api/helper/ping")[-1].header("Authorization") == f"Bearer {KEY}"

        # The platform no longer takes this key.
        platform.api_key = "another-key"
        assert run_connection_test(page, "auth") == "Authentication failed — check your API key."

    assert run_connection_test(page, "unreachable") == "Server unreachable — check the TESK server address."
    assert KEY not in program.stdout


def test_delete_key_and_the_highlighted_key_block(program, page):
    program.wait_for_output("Settings loaded", timeout=60)
    go_to(page, "/settings", "settings")
    save_key(program, page, KEY)
    click(page, "[data-test=delete-api-key]")
    wait_for_text(page, "[data-test=api-key-block]", "Not set")
    program.wait_for_output("API key cleared")

    go_to(page, "/", "home")
    click(page, "[data-test=go-to-settings]")
    page.wait_for("return !!document.querySelector('[data-test=api-key-block].section-highlight')",
                  message="the key block did not flash")
    assert page.execute("return location.pathname + location.search") == "/settings"
    freeze_animation(page, ".section-highlight", 0.15)
    screenshots(page, "settings-highlight")


def test_about_view_shows_name_version_and_server(page):
    go_to(page, "/about", "about")
    wait_for_text(page, "[data-test=app-version]", "Version 2.0.0")
    assert text_of(page, "[data-test=app-name]") == "TESK Helper"
    facts = page.execute("""
        return [...document.querySelectorAll('[data-test=system-facts] tr')]
          .map(row => [...row.querySelectorAll('td')].map(cell => cell.textContent.trim()))""")
    assert facts[0] == ["App version", "2.0.0"]
    api_host = page.execute("return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app').apiHost")
    assert facts[1] == ["Connected server", api_host] and api_host
    assert facts[2] == ["Platform", page.execute("return navigator.platform")]
    screenshots(page, "about")
