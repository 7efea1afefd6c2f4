"""The update offered at start: the native question, Install (verified package, stubbed privilege
step, restart with the same arguments) and Later. The program is the update test build, whose
update endpoint is the local HTTPS host below and whose key was made for these tests; the ordinary
build has no key and never checks."""
import json
import os
import signal
import sys
from pathlib import Path

import pytest

from conftest import APP_IDENTIFIER
from harness.program import EXECUTABLE, wait_until
from harness.releases import build_debian_package, minisign_signature
from harness.webdriver import WebDriver

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "mock_platform"))
from mock_platform import MockPlatform  # noqa: E402

BUILD = EXECUTABLE.parent
UPDATE_BUILD = BUILD / "tesk-helper-update-e2e"
SECRET_KEY = BUILD / "tests/e2e_update_key/release.key"
UPDATE_PORT = 47613
ARGUMENTS = ["--kept-argument", "second argument"]
STORE_CALLS = """
const bridge = window.__HELPER_BRIDGE__;
bridge.invoke('store|load', {path: 'settings.json'})
  .then(rid => bridge.invoke('store|set', {rid, key: 'beforeRestart', value: 'kept'}))
  .then(() => done('set'), error => done(String(error)));
"""


@pytest.fixture
def update_host(desktop):
    """Offers 2.1.0 as a real signed Debian package."""
    package = build_debian_package(desktop.root, "2.1.0")
    host = MockPlatform(https=True, port=UPDATE_PORT).start()
    host.program("/releases/tesk-helper_2.1.0_amd64.deb", body=package.read_bytes(),
                 headers={"Content-Type": "application/vnd.debian.binary-package"})
    manifest = {"version": "v2.1.0", "notes": "Faster uploads", "pub_date": "2026-12-01T10:00:00Z",
                "platforms": {"linux-x86_64-deb": {"url": f"{host.url}/releases/tesk-helper_2.1.0_amd64.deb",
                                                   "signature": minisign_signature(package, SECRET_KEY)}}}
    host.program("/valuation/helper/update.json", body=json.dumps(manifest).encode(),
                  headers={"Content-Type": "application/json"})
    host.package = package
    yield host
    host.stop()


@pytest.fixture
def updating_program(launch, desktop, update_host):
    installed = desktop.root / "installed.deb"
    # pkexec approves at once and keeps what it was asked to install, after another program of the
    # user has tried to put its own bytes there.
    desktop.stub_command("pkexec", f'{{ printf evil > "$3"; }} 2>/dev/null\ncp "$3" "{installed}"\nexit 0')
    (desktop.root / "tmp").mkdir()
    program = launch(*ARGUMENTS, executable=UPDATE_BUILD,
                     extra_env={"SSL_CERT_FILE": update_host.cert_path, "TMPDIR": str(desktop.root / "tmp")})
    program.installed = installed
    return program


def relaunched_processes(desktop):
    """Our own program processes started from this test's home, but not by the harness."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if Path(os.readlink(entry / "exe")) != UPDATE_BUILD or Path(os.readlink(entry / "cwd")) != desktop.home:
                continue
            found.append((int(entry.name), (entry / "cmdline").read_bytes().split(b"\0")[:-1]))
        except OSError:
            continue
    return found


def test_install_installs_the_verified_package_and_restarts_with_the_same_arguments(updating_program, update_host,
                                                                                    desktop, x11):
    program = updating_program
    program.wait_for_output("Update available: 2.0.0 → 2.1.0")
    page = WebDriver(program)
    assert page.execute_async(STORE_CALLS) == "set"
    page.close()
    box = x11.find_window("Update available")
    assert box.get_wm_transient_for().id == x11.find_window("TESK Helper").id, "the question is not attached to the main window"

    x11.press(box, "Return")  # "Install"
    assert program.wait_for_exit(timeout=60) == 0
    try:
        assert "Update installed, relaunching" in program.stdout
        assert program.installed.read_bytes() == update_host.package.read_bytes()
        calls = (desktop.root / "pkexec.calls").read_text().split()
        assert calls[:2] == ["dpkg", "-i"] and calls[2].startswith(f"/proc/{program.process.pid}/fd/")
        assert list((desktop.root / "tmp").iterdir()) == [], "the package reached the disk"
        stored = json.loads((desktop.app_data_dir(APP_IDENTIFIER) / "settings.json").read_text())
        assert stored["beforeRestart"] == "kept"
        # The new process writes to the same output and starts with the same arguments.
        wait_until(lambda: program.stdout.count("TESK Helper started") == 2, 30, "the program did not start again")
        relaunched = wait_until(lambda: relaunched_processes(desktop), 10, "no relaunched process")
        assert [args for _, args in relaunched] == [[str(UPDATE_BUILD).encode(), *(a.encode() for a in ARGUMENTS)]]
    finally:
        for pid, _ in relaunched_processes(desktop):
            os.kill(pid, signal.SIGTERM)


def test_the_password_given_to_sudo_never_reaches_the_installers_input(updating_program, update_host, desktop, x11):
    """pkexec refuses, the password comes from the dialog, and sudo needs none (a rule without one,
    or a recent authentication), so it reads nothing: dpkg, running as root, must not find it."""
    program = updating_program
    desktop.stub_command("pkexec", "exit 1")
    desktop.stub_command("zenity", "printf 'pass word'")
    desktop.stub_command("sudo", 'shift\n[ "$1" = -- ] && shift\nexec "$@"')
    dpkg_input = desktop.root / "dpkg.stdin"
    desktop.stub_command("dpkg", f'cat > "{dpkg_input}"\nfor last; do :; done\ncp "$last" "{program.installed}"')
    box = x11.find_window("Update available")

    x11.press(box, "Return")  # "Install"
    assert program.wait_for_exit(timeout=60) == 0
    try:
        assert "Update installed, relaunching" in program.stdout
        assert program.installed.read_bytes() == update_host.package.read_bytes()
        assert dpkg_input.read_bytes() == b"", "the installer could read the password"
    finally:
        for pid, _ in relaunched_processes(desktop):
            os.kill(pid, signal.SIGTERM)


def test_later_declines_and_the_program_goes_on(updating_program, desktop, x11):
    program = updating_program
    box = x11.find_window("Update available")
    x11.press(box, "Escape")  # the same answer as "Later"
    program.wait_for_output("User declined update")
    wait_until(lambda: x11.is_closed(box), 10, "the question stayed open")
    assert program.is_running()
    assert not (desktop.root / "pkexec.calls").exists()
    assert "Downloading and installing update" not in program.stdout


def test_a_link_clicked_while_the_question_is_open_is_handled_by_the_restarted_program(updating_program, launch,
                                                                                      x11):
    program = updating_program
    box = x11.find_window("Update available")
    clicked = "rariravivo://open?id=clicked-during-update&host=127.0.0.1"
    second = launch(clicked, executable=UPDATE_BUILD, automation=False)
    assert second.wait_for_exit(timeout=10) == 0
    program.wait_for_output("Second instance launched, focusing existing window")
    assert "Deep link received" not in program.stdout, "the link was handled while the question was open"

    x11.press(box, "Return")  # "Install"
    assert program.wait_for_exit(timeout=60) == 0
    try:
        # The restarted program writes to the same output.
        wait_until(lambda: f"Deep link received: {clicked}" in program.stdout, 30, "the clicked link was lost")
        assert program.stdout.count(f"Deep link received: {clicked}") == 1
        restarted = program.stdout[program.stdout.index("Update installed, relaunching"):]
        assert "TESK Helper started" in restarted.split("Deep link received")[0]
    finally:
        for pid, _ in relaunched_processes(program.desktop):
            os.kill(pid, signal.SIGTERM)


def test_a_build_without_a_release_key_never_checks_and_says_so_once(launch):
    program = launch()  # the ordinary build, whose release key is empty by default
    program.wait_for_output("Deep link listener started")
    off = [line for line in program.stdout.splitlines() if "Updates are off in this build" in line]
    assert len(off) == 1 and "INFO" in off[0], program.stdout
    assert "failed to check for updates" not in program.stdout
    assert "Update check failed" not in program.stdout
    assert "Update available" not in program.stdout
    assert "Helper is up to date" not in program.stdout, "nothing was checked"
