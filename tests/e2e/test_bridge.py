"""Calls from the page through the isolation frame to the shell, and the permission check."""
import http.client
import json
import secrets
import shutil
from pathlib import Path

import pytest

from conftest import APP_IDENTIFIER
from harness.process_info import status_kib
from harness.program import EXECUTABLE
from harness.webdriver import WebDriver

CALL = """
const [command, args] = arguments;
window.__HELPER_BRIDGE__.invoke(command, args).then(v => done({ok: v}), e => done({error: e}));
"""


def call(page, command, args=None):
    return page.execute_async(CALL, command, args or {})


def test_bridge_object_is_read_only_and_describes_the_window(page):
    assert page.execute("""
        const bridge = window.__HELPER_BRIDGE__;
        try { window.__HELPER_BRIDGE__ = null } catch (e) {}
        try { bridge.invoke = null } catch (e) {}
        return [window.__HELPER_BRIDGE__ === bridge, typeof bridge.invoke, bridge.windowLabel, bridge.pathSeparator]
    """) == [True, "function", "main", "/"]


@pytest.mark.parametrize("command,args,expected", [
    ("event|listen", {"event": "log://log", "target": {"kind": "Any"}, "handler": 7}, {"ok": 1}),
    ("event|listen", {"event": "bad name!", "target": {"kind": "Any"}, "handler": 7},
     {"error": "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."}),
    ("resource|close", {"rid": 999}, {"error": "The resource id 999 is invalid."}),
    ("window|hide", {"label": "main"}, {"error": "Command window|hide not allowed by ACL"}),
    ("file|rename", {}, {"error": "Command file|rename not allowed by ACL"}),
    ("download_and_extract_zip", {"url": "http://127.0.0.1:9/x"},
     {"error": "invalid args `authToken` for command `download_and_extract_zip`: "
               "command download_and_extract_zip missing required key authToken"}),
    ("Download_And_Extract_Zip", {}, {"error": "Command Download_And_Extract_Zip not found"}),
])
def test_calls_are_answered_or_refused_with_exact_texts(page, command, args, expected):
    assert call(page, command, args) == expected


def test_an_event_reaches_its_subscriber_and_unknown_callbacks_are_dropped(page):
    events = page.execute_async("""
        const bridge = window.__HELPER_BRIDGE__;
        const seen = [];
        const handler = bridge.transformCallback(e => seen.push(e), false);
        bridge.invoke('event|listen', {event: 'log://log', target: {kind: 'Any'}, handler})
          .then(id => bridge.invoke('log|write', {level: 3, message: 'hello from the page', location: 'test.ts:1'})
            .then(() => setTimeout(() => { bridge.runCallback(123456, 'dropped'); done({id, seen}) }, 500)));
    """)
    mine = [e for e in events["seen"] if "hello from the page" in e["payload"]["message"]]
    assert len(mine) == 1
    assert mine[0]["event"] == "log://log" and mine[0]["id"] == events["id"]
    assert mine[0]["payload"]["level"] == 3
    assert mine[0]["payload"]["message"].endswith("[INFO][webview:test.ts:1] hello from the page")


RAW_IPC = """
const [command, sealed] = arguments;
const base64 = (bytes) => btoa(String.fromCharCode(...bytes));
window.webkit.messageHandlers.__helper_ipc__.postMessage(JSON.stringify({
  cmd: command, nonces: base64(sealed.nonces.flat()), segmentSize: sealed.segmentSize,
  contentType: sealed.contentType, headers: {}, payload: base64(sealed.body),
})).then(reply => {
  const answer = JSON.parse(reply);
  done('error' in answer ? {error: answer.error} : {json: JSON.stringify(answer.json)});
}, e => done({error: String(e)}));
"""

CAPTURE = """
window.addEventListener('message', event => {
  const data = event.data;
  if (data && data.__helperIsolation === 'message' && data.cmd === 'event|listen' && !window.__captured)
    window.__captured = {nonces: data.payload.nonces, segmentSize: data.payload.segmentSize,
                         contentType: data.payload.contentType, body: Array.from(new Uint8Array(data.payload.payload))};
});
window.__HELPER_BRIDGE__.invoke('event|listen', {event: 'x', target: {kind: 'Any'}, handler: 1})
  .then(() => done(window.__captured));
"""


def test_tampered_or_replayed_ciphertext_reaches_no_command(launch):
    first = launch()
    first.wait_for_output("TESK Helper started")
    driver = WebDriver(first)
    captured = driver.execute_async(CAPTURE)
    assert len(captured["nonces"]) == 1 and len(captured["nonces"][0]) == 12 and len(captured["body"]) > 16
    # The same ciphertext is accepted in the start that made it...
    assert "json" in driver.execute_async(RAW_IPC, "event|listen", captured)
    tampered = dict(captured, body=[captured["body"][0] ^ 1, *captured["body"][1:]])
    refused = driver.execute_async(RAW_IPC, "event|listen", tampered)
    assert refused["error"].startswith("IPC message refused")
    driver.close()
    first.stop()

    # ...and refused by the next start, whose key is new.
    second = launch()
    second.wait_for_output("TESK Helper started")
    driver = WebDriver(second)
    replayed = driver.execute_async(RAW_IPC, "event|listen", captured)
    driver.close()
    assert "does not decrypt" in replayed["error"]


PINIA = "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia"


def test_a_call_whose_value_cannot_be_posted_fails_alone(page):
    # A Vue reactive object does not survive structured cloning in the web view.
    answers = page.execute_async(f"""
        const bridge = window.__HELPER_BRIDGE__;
        const settle = (call) => call.then(v => ({{ok: v}}), e => ({{error: String(e)}}));
        Promise.all([
          settle(bridge.invoke('app|name', {{value: {PINIA}._s.get('log')}})),
          settle(bridge.invoke('app|name', {{}})),
        ]).then(done);
    """)
    assert "error" in answers[0] and answers[1] == {"ok": "TESK Helper"}


def test_the_pages_own_calls_send_reactive_values_as_plain_data(page, desktop):
    # The log store saves what it is given; a reactive object must arrive as the plain data it holds.
    answer = page.execute_async(f"""
        const state = {PINIA}.state.value.notifications;
        {PINIA}._s.get('log').setPanelSize({{kept: state, size: 30}})
          .then(() => done({{ok: JSON.parse(JSON.stringify(state))}}), e => done({{error: String(e)}}));
    """)
    assert "ok" in answer, answer
    settings = desktop.app_data_dir(APP_IDENTIFIER) / "settings.json"
    assert json.loads(settings.read_text())["logPanelSize"] == {"kept": answer["ok"], "size": 30}


# The shell's loopback port, as the page's policy allows it.
LOOPBACK_ORIGIN = """
fetch('/').then(r => done(r.headers.get('content-security-policy').split('; ')
  .find(d => d.startsWith('connect-src ')).split(' ').pop()));
"""

WRITE = """
const [path, size] = arguments;
const data = new Uint8Array(size);
for (let i = 0; i < size; i++) data[i] = (i * 131 + 7) & 255;
window.__HELPER_BRIDGE__.invoke('file|write-file', data, {headers: {path: encodeURIComponent(path), options: '{}'}})
  .then(() => done(null), error => done(String(error)));
"""


def send_over_the_loopback_port(page, name, size):
    """Posts `size` forged bytes as a segment, as any local program can; the shell's failure text, or
    None when it took them."""
    address = page.execute_async(LOOPBACK_ORIGIN).removeprefix("http://")
    connection = http.client.HTTPConnection(address, timeout=120)
    connection.request("POST", f"/upload/{name}", body=bytes(size), headers={"Origin": "helper://localhost"})
    response = connection.getresponse()
    text = response.read().decode()
    connection.close()
    return None if response.status == 204 else text


def send_through_the_extension(page, name, size):
    """Hands `size` forged bytes as a segment to the web-process extension, as the page's script could."""
    return page.execute_async("""
        const [name, size] = arguments;
        __HELPER_BULK_SEND__(name, new ArrayBuffer(size), done);
    """, name, size)


def peak_memory_mib(pid):
    return status_kib(pid, "VmHWM") / 1024


@pytest.mark.parametrize("send,with_extension", [(send_over_the_loopback_port, False),
                                                 (send_through_the_extension, True)],
                         ids=["loopback port", "web-process extension"])
def test_forged_segments_of_a_huge_upload_cost_the_shell_no_more_than_themselves(launch, desktop, send,
                                                                                with_extension):
    executable = EXECUTABLE
    if not with_extension:
        alone = desktop.root / "alone"
        alone.mkdir()
        executable = Path(shutil.copy(EXECUTABLE, alone / "tesk-helper"))
    program = launch(executable=executable)
    program.wait_for_output("TESK Helper started")
    page = WebDriver(program)
    page.wait_for("return !!document.querySelector('#app .v-application')")
    assert (page.execute("return typeof __HELPER_BULK_SEND__") == "function") == with_extension

    before = peak_memory_mib(program.process.pid)
    # Each claims to be part of a 4 GiB upload: the last segment, as short as a sealed segment can be,
    # and a full first one.
    for index, size in [(4095, 16), (0, 1024 * 1024 + 16)]:
        name = f"{secrets.token_hex(16)}/{index}/4096/{secrets.token_hex(12)}"
        failure = send(page, name, size)
        assert failure and "does not decrypt" in failure, failure
    grown = peak_memory_mib(program.process.pid) - before
    assert grown < 64, f"the shell's memory peaked {grown:.0f} MiB higher"

    # The same lane still carries the page's own large payloads.
    target = desktop.documents / "after forgeries.bin"
    size = 3 * 1024 * 1024 + 5
    assert page.execute_async(WRITE, str(target), size) is None
    assert target.read_bytes() == bytes((i * 131 + 7) & 255 for i in range(size))
    page.close()
