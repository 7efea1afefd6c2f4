import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

# The tests take APP_IDENTIFIER from here.
from harness.desktop import APP_IDENTIFIER, Desktop  # noqa: E402,F401
from harness.program import EXECUTABLE, Program  # noqa: E402
from harness.tray_host import TrayHost  # noqa: E402
from harness.webdriver import WebDriver  # noqa: E402
from harness.x11 import X11  # noqa: E402

WINDOW_TITLE = "TESK Helper"


@pytest.fixture
def desktop():
    session = Desktop().start()
    yield session
    session.stop()


@pytest.fixture
def tray_host(desktop):
    """A fake tray on the session bus; request it before `program` so the icon finds it at start."""
    host = TrayHost(desktop.bus_address).start()
    yield host
    host.stop()


@pytest.fixture
def launch(desktop):
    """Starts the program (several times if a test needs it); every launch is stopped at the end."""
    launched = []

    def start(*args, automation=True, extra_env=None, executable=EXECUTABLE):
        program = Program(desktop, args, automation=automation, extra_env=extra_env, executable=executable)
        launched.append(program)
        return program

    yield start
    for program in launched:
        program.stop()


@pytest.fixture
def program(launch):
    started = launch()
    started.wait_for_output("TESK Helper started")
    return started


@pytest.fixture
def page(program):
    """A WebDriver session on the program's page, once the app has mounted."""
    driver = WebDriver(program)
    driver.wait_for("return !!document.querySelector('#app .v-application')", message="the app never mounted")
    yield driver
    driver.close()


@pytest.fixture
def x11(desktop):
    return X11(desktop.display)
