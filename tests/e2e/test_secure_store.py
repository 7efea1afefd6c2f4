"""The API key in the secure store, driven through the page's own settings store and the real bridge."""
import re
import secrets
import shutil
from pathlib import Path

import pytest

from conftest import APP_IDENTIFIER
from harness.program import EXECUTABLE
from harness.webdriver import WebDriver

NOT_INITIALISED = "secure store is not initialised for this snapshot path"
BAD_FILE_KEY = "inner error occurred(invalid file failed to decode/decrypt age content BadFileKey)"

# The page's `app` store, reached through the Pinia instance that Vue keeps on the mount element.
APP_STORE = "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app')"

INVOKE = """
const [command, args] = arguments;
window.__HELPER_BRIDGE__.invoke(command, args)
  .then(value => done({ok: value}))
  .catch(error => done({error: String(error)}));
"""

STORE_ACTION = f"""
const [action, ...rest] = arguments;
Promise.resolve({APP_STORE}[action](...rest))
  .then(() => done({{ok: true}}))
  .catch(error => done({{error: String(error)}}));
"""


def build_setting(name):
    """A value of the build's configuration, read from the cache beside the executable."""
    cache = Path(EXECUTABLE).parent / "CMakeCache.txt"
    match = re.search(rf"^{name}:\w+=(.*)$", cache.read_text(), re.MULTILINE)
    assert match, f"{name} is not in {cache}"
    return match.group(1)


def invoke(page, command, args):
    return page.execute_async(INVOKE, command, args)


def store_action(page, action, *args):
    return page.execute_async(STORE_ACTION, action, *args)


def open_page(launch):
    """Starts the program and waits until the page's start-up sequence has loaded the settings."""
    program = launch()
    program.wait_for_output("TESK Helper started")
    page = WebDriver(program)
    page.wait_for(f"return !!({APP_STORE})", message="the page never made its app store")
    program.wait_for_output("Settings loaded")
    return program, page


def app_store(page, *members):
    return page.execute(f"const store = {APP_STORE}; return {{" + ", ".join(f"{m}: store.{m}" for m in members) + "}")


@pytest.fixture
def data_dir(desktop):
    return desktop.app_data_dir(APP_IDENTIFIER)


@pytest.fixture
def pages():
    """Every page session opened by a test, closed at its end."""
    opened = []
    yield opened
    for page in opened:
        page.close()


def test_a_key_saved_from_the_page_survives_a_restart_and_is_never_in_clear(launch, data_dir, pages):
    secret_part = secrets.token_hex(12)
    key = f"tk-Schlüssel-{secret_part}"
    password = build_setting("VAULT_PASSWORD")

    program, page = open_page(launch)
    pages.append(page)
    assert app_store(page, "hasAuthToken", "authTokenFull") == {"hasAuthToken": False, "authTokenFull": ""}
    assert not (data_dir / "vault.hold").exists(), "opening the store must not write a snapshot"
    assert (data_dir / "salt.txt").stat().st_size == 32

    assert store_action(page, "setAuthToken", f"  {key} ") == {"ok": True}
    assert app_store(page, "authTokenFull", "authTokenMasked") == {
        "authTokenFull": key, "authTokenMasked": key[:4] + "..." + key[-4:]}
    vault = (data_dir / "vault.hold").read_bytes()
    assert vault.startswith(b"PARTI\x03\x00")
    salt = (data_dir / "salt.txt").read_bytes()
    first_output = program.stdout + program.stderr
    program.stop()

    program, page = open_page(launch)
    pages.append(page)
    assert app_store(page, "authTokenFull", "hasAuthToken") == {"authTokenFull": key, "hasAuthToken": True}
    assert (data_dir / "salt.txt").read_bytes() == salt, "the salt is made once and kept"
    assert (data_dir / "vault.hold").read_bytes() == vault, "reading the snapshot must not rewrite it"

    # Clearing overwrites the record with an empty value; it reads back as [] rather than null.
    assert store_action(page, "clearAuthToken") == {"ok": True}
    assert app_store(page, "hasAuthToken", "authTokenFull") == {"hasAuthToken": False, "authTokenFull": ""}
    snapshot_path = str(data_dir / "vault.hold")
    assert invoke(page, "secure-store|get-record",
                  {"snapshotPath": snapshot_path, "client": "tesk-helper", "key": "tesk-api-key"}) == {"ok": []}
    assert (data_dir / "vault.hold").read_bytes() != vault
    program.stop()

    written = {
        "helper.log": (data_dir / "logs" / "helper.log").read_bytes(),
        "settings.json": (data_dir / "settings.json").read_bytes(),
        "vault.hold (first)": vault,
        "vault.hold (cleared)": (data_dir / "vault.hold").read_bytes(),
        "standard output and error": (first_output + program.stdout + program.stderr).encode(),
    }
    assert b"API key updated" in written["helper.log"], "the log should record the change, without the key"
    for name, content in written.items():
        for secret in (key.encode(), secret_part.encode(), password.encode()):
            assert secret not in content, f"{secret!r} found in {name}"


def test_a_stored_key_that_cannot_be_read_at_start_is_logged_with_the_reason(launch, data_dir, pages):
    program, page = open_page(launch)
    pages.append(page)
    assert store_action(page, "setAuthToken", "key-for-the-damaged-vault-test") == {"ok": True}
    program.stop()
    assert "API key could not be read" not in program.stdout, "a first start has nothing to report"
    vault = data_dir / "vault.hold"
    vault.write_bytes(vault.read_bytes()[:-16])

    program, page = open_page(launch)
    pages.append(page)
    program.wait_for_output("The stored API key could not be read: ")
    assert app_store(page, "hasAuthToken") == {"hasAuthToken": False}
    assert re.search(r"\[WARN\]\[webview[^\]]*\] The stored API key could not be read: \S", program.stdout)


def test_a_wrong_password_is_refused_and_changes_nothing(launch, data_dir, pages):
    password = build_setting("VAULT_PASSWORD")
    program, page = open_page(launch)
    pages.append(page)
    assert store_action(page, "setAuthToken", "key-for-the-wrong-password-test") == {"ok": True}
    main_path = str(data_dir / "vault.hold")
    copy_path = str(data_dir / "copy.hold")
    shutil.copyfile(main_path, copy_path)
    before = {name: (data_dir / name).read_bytes() for name in ("vault.hold", "copy.hold", "salt.txt")}
    wrong = password[::-1]
    expected_value = list(b"key-for-the-wrong-password-test")

    def record(path):
        return invoke(page, "secure-store|get-record", {"snapshotPath": path, "client": "tesk-helper",
                                                         "key": "tesk-api-key"})

    # A path never opened in this process stays closed after the refusal; save then writes nothing.
    assert invoke(page, "secure-store|initialize", {"snapshotPath": copy_path, "password": wrong}) == {
        "error": BAD_FILE_KEY}
    assert record(copy_path) == {"error": NOT_INITIALISED}
    assert invoke(page, "secure-store|save", {"snapshotPath": copy_path}) == {"ok": None}

    # A refused initialize leaves the store the page already opened on that path in place.
    assert invoke(page, "secure-store|initialize", {"snapshotPath": main_path, "password": wrong}) == {
        "error": BAD_FILE_KEY}
    assert record(main_path) == {"ok": expected_value}

    after = {name: (data_dir / name).read_bytes() for name in before}
    assert after == before
    assert sorted(p.name for p in data_dir.iterdir() if p.suffix == ".hold" or ".hold." in p.name) == [
        "copy.hold", "vault.hold"]

    # The right password still opens the untouched copy.
    assert invoke(page, "secure-store|initialize", {"snapshotPath": copy_path, "password": password}) == {"ok": None}
    assert invoke(page, "secure-store|load-client", {"snapshotPath": copy_path, "client": "tesk-helper"}) == {
        "ok": None}
    assert record(copy_path) == {"ok": expected_value}
    assert password.encode() not in (data_dir / "logs" / "helper.log").read_bytes() + program.stdout.encode()


def test_bad_record_values_get_the_argument_error(page):
    base = {"snapshotPath": "/nowhere/vault.hold", "client": "c", "key": "k"}
    prefix = "invalid args `value` for command `secure-store|save-record`: "
    for value, reason in [
        ([1, 256], "invalid value: integer `256`, expected u8"),
        ([1, -1], "expected a sequence of numbers 0 to 255"),
        ([0.5], "expected a sequence of numbers 0 to 255"),
        ("text", "expected a sequence of numbers 0 to 255"),
        (None, "command secure-store|save-record missing required key value"),
    ]:
        assert invoke(page, "secure-store|save-record", {**base, "value": value}) == {"error": prefix + reason}, value
