"""Log records of the shell and the page reach standard output, helper.log and the page's log store."""
import re

from conftest import APP_IDENTIFIER, WINDOW_TITLE

FIND_ENTRY = """
const [message] = arguments;
const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
const log = pinia._s.get('log');
return log && log.entries.find(e => e.message === message);
"""


def wait_for_entry(page, message):
    return page.wait_for(FIND_ENTRY, message=f"{message!r} never reached the page's log store", args=(message,))


def test_page_records_come_back_through_the_log_event(page, program, desktop):
    # The start-up sequence's own record proves the store listens; then a record with a location.
    wait_for_entry(page, "Settings loaded")
    page.execute_async("""
        window.__HELPER_BRIDGE__.invoke('log|write', {level: 4, message: 'from the page', location: 'save@app.js:3:9'})
          .then(done, done)""")
    entry = wait_for_entry(page, "from the page")
    assert entry["source"] == "app" and entry["level"] == "warn"

    log_file = desktop.app_data_dir(APP_IDENTIFIER) / "logs" / "helper.log"
    for output in (program.stdout, log_file.read_text()):
        assert "[WARN][webview:save@app.js:3:9] from the page" in output
        assert sum(line.endswith("] Settings loaded") for line in output.splitlines()) == 1
        assert "[INFO][helper] TESK Helper started" in output


def test_shell_records_reach_the_page_as_system_records(page, x11):
    wait_for_entry(page, "Settings loaded")
    x11.request_close(x11.find_window(WINDOW_TITLE))
    record = wait_for_entry(page, "Window close intercepted, hiding to tray")
    assert record["source"] == "system" and record["level"] == "debug"


CALLER = re.compile(r"\[webview:([^@\]]*)@(\S+):(\d+):(\d+)\] Settings loaded$")


def test_a_page_record_names_the_line_that_logged_it(page, program):
    # The start-up sequence logs "Settings loaded" after awaiting the stores: the location must be
    # that call in the page's script, not the facade's own frame nor whatever called the sequence.
    assert wait_for_entry(page, "Settings loaded")["source"] == "app"
    line = next(line for line in program.stdout.splitlines() if line.endswith("] Settings loaded"))
    caller = CALLER.search(line)
    assert caller, line
    function, script_url, row, column = caller.group(1), caller.group(2), int(caller.group(3)), int(caller.group(4))
    script = page.execute_async("fetch(arguments[0]).then(r => r.text()).then(done, e => done(String(e)))", script_url)
    source_line = script.splitlines()[row - 1]
    around = source_line[max(0, column - 40):column + 40]
    assert "Settings loaded" in around, around
    # ...and the function named is the one whose body holds that call.
    opening = source_line.rfind(f"function {function}(", 0, column)
    assert opening != -1 and "function " not in source_line[opening + 1:column], source_line[column - 200:column]


def test_framework_records_reach_the_page_as_runtime_records(page):
    wait_for_entry(page, "Settings loaded")
    page.execute_async("fetch('/no-such-asset').then(() => done(), () => done())")
    record = wait_for_entry(page, "Asset `no-such-asset` not found; fallback to index.html")
    assert record["source"] == "runtime"
