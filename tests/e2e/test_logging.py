"""Log records of the shell and the page reach standard output, helper.log and the page's log store."""
from conftest import APP_IDENTIFIER
from harness.page_state import store_state


def entries(page):
    state = store_state(page, "log")
    return state["entries"] if state else []


def test_page_records_come_back_as_app_records_and_are_written_everywhere(page, program, desktop):
    settings_loaded = page.wait_for("""
        const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
        const log = pinia._s.get('log');
        return log && log.entries.find(e => e.message === 'Settings loaded');
    """, message="the page's own record never came back through the log event")
    assert settings_loaded["source"] == "app" and settings_loaded["level"] == "info"

    log_file = desktop.app_data_dir(APP_IDENTIFIER) / "logs" / "helper.log"
    for output in (program.stdout, log_file.read_text()):
        lines = [line for line in output.splitlines() if line.endswith("] Settings loaded")]
        assert len(lines) == 1
        assert "[INFO][webview:" in lines[0]
        assert "[INFO][helper] TESK Helper started" in output


def test_shell_records_reach_the_page_as_system_records(page, x11):
    from conftest import WINDOW_TITLE
    x11.request_close(x11.find_window(WINDOW_TITLE))
    record = page.wait_for("""
        const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
        return pinia._s.get('log').entries.find(e => e.message === 'Window close intercepted, hiding to tray');
    """, message="the shell's record never reached the page")
    assert record["source"] == "system" and record["level"] == "debug"
