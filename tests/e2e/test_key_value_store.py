"""The key-value store's commands through the real bridge."""
import json

from conftest import APP_IDENTIFIER
from harness.program import wait_until

CALLS = """
const [calls] = arguments;
const bridge = window.__HELPER_BRIDGE__;
(async () => {
  const answers = [];
  for (const [command, args] of calls) {
    try { answers.push({ok: await bridge.invoke(command, args)}); }
    catch (error) { answers.push({error: String(error)}); }
  }
  return answers;
})().then(done);
"""


def test_load_set_get_save_and_the_auto_save(page, desktop):
    app_data = desktop.app_data_dir(APP_IDENTIFIER)
    load, again = page.execute_async(CALLS, [["store|load", {"path": "e2e.json"}], ["store|load", {"path": "e2e.json"}]])
    rid = load["ok"]
    assert again == {"ok": rid}, "one store per file"
    answers = page.execute_async(CALLS, [
        ["store|get", {"rid": rid, "key": "missing"}],
        ["store|set", {"rid": rid, "key": "list", "value": {"b": 1, "a": [True, None]}}],
        ["store|set", {"rid": rid, "key": "nothing", "value": None}],
        ["store|get", {"rid": rid, "key": "list"}],
        ["store|get", {"rid": rid, "key": "nothing"}],
        ["store|save", {"rid": 999999}],
        ["store|load", {"path": "../outside.json"}],
    ])
    assert answers == [
        {"ok": [None, False]},
        {"ok": None},
        {"ok": None},
        {"ok": [{"a": [True, None], "b": 1}, True]},
        {"ok": [None, True]},
        {"error": "The resource id 999999 is invalid."},
        {"error": "store path must stay inside the app data directory: ../outside.json"},
    ]
    # Not saved by the page: the auto-save writes it shortly after the last set.
    stored = app_data / "e2e.json"
    wait_until(lambda: stored.exists(), 5, "the auto-save never wrote the file")
    assert json.loads(stored.read_text()) == {"list": {"a": [True, None], "b": 1}, "nothing": None}
    assert not (app_data.parent / "outside.json").exists()

    assert page.execute_async(CALLS, [["store|set", {"rid": rid, "key": "k", "value": 1}],
                                      ["store|save", {"rid": rid}]]) == [{"ok": None}, {"ok": None}]
    assert json.loads(stored.read_text())["k"] == 1


QUICK_SETS = """
const [rid, count] = arguments;
const bridge = window.__HELPER_BRIDGE__;
(async () => {
  // Sent without waiting for each other, as the page's stores do; each set is followed by its save.
  const calls = [];
  for (let i = 0; i < count; i++) {
    calls.push(bridge.invoke("store|set", {rid, key: "k", value: i}));
    calls.push(bridge.invoke("store|save", {rid}));
  }
  await Promise.all(calls);
  return bridge.invoke("store|get", {rid, key: "k"});
})().then(done, (error) => done(String(error)));
"""


def test_quick_sets_of_one_key_land_in_the_page_order(page, desktop):
    rid = page.execute_async(CALLS, [["store|load", {"path": "order.json"}]])[0]["ok"]
    count = 300
    assert page.execute_async(QUICK_SETS, rid, count) == [count - 1, True]
    stored = desktop.app_data_dir(APP_IDENTIFIER) / "order.json"
    assert json.loads(stored.read_text()) == {"k": count - 1}


def test_quit_right_after_a_set_still_writes_the_file(tray_host, page, program, desktop):
    tray = tray_host.wait_for_item()
    answers = page.execute_async(CALLS, [["store|load", {"path": "quit.json"}]])
    rid = answers[0]["ok"]
    page.execute_async(CALLS, [["store|set", {"rid": rid, "key": "kept", "value": "at exit"}]])
    tray.click("Quit")
    assert program.wait_for_exit() == 0
    stored = desktop.app_data_dir(APP_IDENTIFIER) / "quit.json"
    assert json.loads(stored.read_text()) == {"kept": "at exit"}
