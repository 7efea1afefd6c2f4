"""The page-facing desktop services through the real page: opener, window, dialogs, paths, app info."""
import subprocess

import pytest

from conftest import APP_IDENTIFIER, WINDOW_TITLE
from harness.program import wait_until


def invoke(page, command, args=None):
    """Calls a service command from the page; returns {"ok": value} or {"error": text}."""
    return page.execute_async("""
        window.__HELPER_BRIDGE__.invoke(arguments[0], arguments[1])
          .then(value => done({ ok: value === undefined ? null : value }), error => done({ error: String(error) }))""",
                              command, args or {})


def start_invoke(page, command, args):
    """Starts a call whose answer comes later (a dialog); read it with `answer_of`."""
    page.execute("""
        window.__pending = null;
        window.__HELPER_BRIDGE__.invoke(arguments[0], arguments[1])
          .then(value => { window.__pending = { ok: value }; }, error => { window.__pending = { error: String(error) }; });""",
                 command, args)


def answer_of(page, timeout=10):
    return page.wait_for("return window.__pending", timeout=timeout, message="the dialog never answered")


def calls(record):
    return record.read_text().splitlines() if record.exists() else []


def wait_for_calls(record, count, timeout=10):
    return wait_until(lambda: len(calls(record)) >= count and calls(record), timeout, f"{record.name} was not called")


# --- opener ------------------------------------------------------------------------------------

def test_open_url_goes_to_the_desktop_launcher_and_file_urls_are_refused(page, desktop):
    record = desktop.stub_command("xdg-open")
    url = "https://tesk.test/settings/api?tab=keys&x=1"
    assert invoke(page, "opener|open-url", {"url": url}) == {"ok": None}
    assert wait_for_calls(record, 1) == [url]

    for refused in ("file:///etc/passwd", "javascript:alert(1)"):
        assert invoke(page, "opener|open-url", {"url": refused}) == {"error": f"Not allowed to open url {refused}"}
    # A program of the page's choosing is never started.
    assert invoke(page, "opener|open-url", {"url": url, "with": "sh"})["error"].startswith("Not allowed to open url")
    assert calls(record) == [url]


def test_open_path_reaches_the_log_folder_but_not_the_data_folder(page, desktop):
    record = desktop.stub_command("xdg-open")
    data = desktop.app_data_dir(APP_IDENTIFIER)
    logs = data / "logs"
    assert invoke(page, "opener|open-path", {"path": str(logs)}) == {"ok": None}
    assert wait_for_calls(record, 1) == [str(logs)]
    assert invoke(page, "opener|open-path", {"path": str(data)}) == {"error": f"Not allowed to open path {data}"}
    assert calls(record) == [str(logs)]


def test_link_clicks_meant_for_a_new_window_go_to_the_launcher(page, desktop):
    record = desktop.stub_command("xdg-open")
    # Each case: link URL, target, the click's init, and whether the opener takes the click.
    cases = [
        ("https://tesk.test/jobs/1", "_blank", {}, True),
        ("https://tesk.test/jobs/0", "_blank", {"cancelledByThePage": True}, False),
        ("https://tesk.test/jobs/2", "", {"ctrlKey": True}, True),
        ("https://tesk.test/jobs/3", "", {"shiftKey": True}, True),
        ("mailto:help@tesk.test", "_blank", {}, True),
        ("tel:+441234", "_blank", {}, True),
        ("https://tesk.test/jobs/4", "", {}, False),
        ("https://tesk.test/jobs/5", "_blank", {"altKey": True}, False),
        ("https://tesk.test/jobs/6", "_blank", {"metaKey": True}, False),
        ("https://tesk.test/jobs/7", "_blank", {"button": 1}, False),
        ("file:///tmp/jobs/8", "_blank", {}, False),
    ]
    taken = page.execute("""
        const results = [];
        // Registered after the opener's own listener: sees its decision, then keeps the web view
        // from navigating away from the page.
        const observe = event => { results.push(event.defaultPrevented); event.preventDefault(); };
        window.addEventListener('click', observe);
        for (const [href, target, init] of arguments[0]) {
          const link = document.createElement('a');
          link.href = href;
          if (target) link.target = target;
          const label = document.createElement('span');  // the click lands on a child of the link
          link.appendChild(label);
          if (init.cancelledByThePage) link.addEventListener('click', event => event.preventDefault());
          document.body.appendChild(link);
          label.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, button: 0, ...init }));
          link.remove();
        }
        window.removeEventListener('click', observe);
        return results;""", [[href, target, init] for href, target, init, _ in cases])
    # A click the page cancelled itself shows as prevented, but it never reaches the launcher.
    assert taken == [expected or bool(init.get("cancelledByThePage")) for _, _, init, expected in cases]
    opened = sorted(href for href, _, _, expected in cases if expected)
    wait_until(lambda: len(calls(record)) >= len(opened), 10, "not every taken link reached the launcher")
    assert sorted(calls(record)) == opened


# Stands in for the desktop's file manager or portal on the session bus and records what it is asked.
FAKE_DESKTOP_SERVICE = r"""
import os, sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib

kind, record = sys.argv[1], sys.argv[2]
if kind == "file-manager":
    name, path = "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1"
    xml = ('<node><interface name="org.freedesktop.FileManager1"><method name="ShowItems">'
           '<arg type="as" direction="in"/><arg type="s" direction="in"/></method></interface></node>')
else:
    name, path = "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop"
    xml = ('<node><interface name="org.freedesktop.portal.OpenURI"><method name="OpenDirectory">'
           '<arg type="s" direction="in"/><arg type="h" direction="in"/><arg type="a{sv}" direction="in"/>'
           '<arg type="o" direction="out"/></method></interface></node>')

def note(line):
    with open(record, "a") as f:
        f.write(line + "\n")

def call(connection, sender, object_path, interface, method, parameters, invocation):
    if method == "ShowItems":
        uris, _startup = parameters.unpack()
        note("ShowItems " + " ".join(uris))
        invocation.return_value(None)
    else:
        _parent, index, _options = parameters.unpack()
        fd = invocation.get_message().get_unix_fd_list().get(index)
        note("OpenDirectory " + os.readlink(f"/proc/self/fd/{fd}"))
        os.close(fd)
        invocation.return_value(GLib.Variant("(o)", ("/org/freedesktop/portal/desktop/request/1_1/t1",)))

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.register_object(path, Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0], call, None, None)
Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, lambda *a: print("ready", flush=True), None)
GLib.MainLoop().run()
"""


@pytest.mark.parametrize("service", ["file-manager", "portal"])
def test_reveal_asks_the_file_manager_then_the_portal(page, desktop, service):
    item = desktop.documents / "Valuations" / "report 1.docx"
    item.parent.mkdir()
    item.write_text("x")
    record = desktop.root / "reveal.calls"
    # Only the fake answers for its name: the session bus would otherwise start the machine's own portal.
    fake = subprocess.Popen(["/usr/bin/python3", "-c", FAKE_DESKTOP_SERVICE, service, str(record)],
                            env=desktop.env, stdout=subprocess.PIPE, text=True)
    try:
        assert fake.stdout.readline().strip() == "ready"
        assert invoke(page, "opener|reveal", {"paths": [str(item)]}) == {"ok": None}
        # The file manager gets the item's file URL; the portal a descriptor of the item, whose folder it opens.
        expected = f"ShowItems {item.as_uri()}" if service == "file-manager" else f"OpenDirectory {item}"
        assert calls(record) == [expected]
    finally:
        fake.terminate()
        fake.wait(timeout=5)


# --- window ------------------------------------------------------------------------------------

def test_window_commands_work_on_main_even_while_hidden(page, x11):
    window = x11.find_window(WINDOW_TITLE)
    wait_until(lambda: x11.is_viewable(window), 10, "window never mapped")
    x11.request_close(window)  # closing hides the window
    wait_until(lambda: not x11.is_viewable(window), 10, "close did not hide the window")

    for command in ("window|un-minimise", "window|show", "window|set-focus"):
        assert invoke(page, command, {"label": "main"}) == {"ok": None}, command
    wait_until(lambda: x11.is_viewable(window), 10, "show did not bring the window back")

    for command in ("window|un-minimise", "window|show", "window|set-focus"):
        assert invoke(page, command, {"label": "other"}) == {"error": "window not found"}, command
    assert invoke(page, "window|hide", {"label": "main"}) == {"error": "Command window|hide not allowed by ACL"}
    assert x11.is_viewable(window)


# --- dialogs -----------------------------------------------------------------------------------

def test_message_box_answers_with_the_button_or_the_declining_answer_when_closed(page, x11):
    main = x11.find_window(WINDOW_TITLE)
    # Each case: buttons argument (None: absent), further arguments, key pressed, answer.
    cases = [
        (None, {}, "Return", "Ok"),
        ("YesNo", {}, "Return", "Yes"),
        ("YesNo", {}, "Escape", "No"),
        ({"ok": "Send back", "cancel": "Keep editing"}, {}, "Return", "Send back"),
        ({"ok": "Send back", "cancel": "Keep editing"}, {}, "Escape", "Keep editing"),
        ("YesNo", {"declineByDefault": True}, "Return", "No"),
        ("YesNo", {"declineByDefault": False}, "Return", "Yes"),
        ({"ok": "Send back", "cancel": "Keep editing"}, {"declineByDefault": True}, "Return", "Keep editing"),
    ]
    for number, (buttons, further, key, expected) in enumerate(cases):
        title = f"Question {number}"
        args = {"message": "Send the file back?", "title": title, "kind": "warning", **further}
        if buttons is not None:
            args["buttons"] = buttons
        start_invoke(page, "dialog|message", args)
        box = x11.find_window(title)
        assert box.get_wm_transient_for().id == main.id, "the box is not attached to the main window"
        x11.press(box, key)
        assert answer_of(page) == {"ok": expected}, (buttons, further, key)
        wait_until(lambda: x11.is_closed(box), 10, "the box stayed open")


def test_message_box_refuses_an_unknown_kind_or_a_default_that_is_not_a_boolean(page):
    for key, value in (("kind", "question"), ("declineByDefault", "yes"), ("declineByDefault", 1)):
        answer = invoke(page, "dialog|message", {"message": "m", "title": "t", key: value})
        assert answer["error"].startswith(f"invalid args `{key}` for command `dialog|message`"), (key, value)


def test_folder_picker_cancelled_answers_null(page, x11):
    start_invoke(page, "dialog|open", {"options": {"directory": True, "title": "Choose local file directory"}})
    chooser = x11.find_window("Choose local file directory")
    x11.press(chooser, "Escape")
    assert answer_of(page) == {"ok": None}


# --- path and app info -------------------------------------------------------------------------

def test_resolve_directory_and_app_identity(page, desktop):
    data = desktop.app_data_dir(APP_IDENTIFIER)
    expected = {14: str(data), 6: str(desktop.documents), 17: str(data / "logs")}
    for number, folder in expected.items():
        assert invoke(page, "path|resolve-directory", {"directory": number}) == {"ok": folder}, number
    assert invoke(page, "path|resolve-directory", {"directory": 99}) == {"error": "unknown path"}
    assert invoke(page, "app|name") == {"ok": "TESK Helper"}
    assert invoke(page, "app|version") == {"ok": "2.0.0"}



def test_folder_picker_choice_opens_the_folder_and_its_direct_entries_to_file_commands(page, desktop, x11):
    chosen = desktop.root / "elsewhere"
    (chosen / "deeper").mkdir(parents=True)
    (chosen / "a.txt").write_text("a")
    (chosen / "deeper" / "b.txt").write_text("b")
    direct, nested = str(chosen / "a.txt"), str(chosen / "deeper" / "b.txt")
    assert invoke(page, "file|exists", {"path": direct}) == {"error": f"forbidden path: {direct}"}

    start_invoke(page, "dialog|open", {"options": {"directory": True, "defaultPath": str(chosen), "title": "Pick"}})
    x11.press(x11.find_window("Pick"), "Return")  # accepts the folder the chooser starts in
    assert answer_of(page) == {"ok": str(chosen)}

    assert invoke(page, "file|exists", {"path": str(chosen)}) == {"ok": True}
    assert invoke(page, "file|exists", {"path": direct}) == {"ok": True}
    assert invoke(page, "file|exists", {"path": nested}) == {"error": f"forbidden path: {nested}"}
