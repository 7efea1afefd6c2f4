"""The real program in a fresh e2e desktop (Xvfb, own session bus, temporary home), for the benchmark
scripts. The harness reads TESK_HELPER_BIN (default build/tesk-helper) when this module is first
imported, so a script that chooses the program sets it before the import."""
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))

from harness.desktop import APP_IDENTIFIER, Desktop  # noqa: E402
from harness.program import Program  # noqa: E402
from harness.webdriver import WebDriver  # noqa: E402

BRIDGE_READY = "return !!window.__HELPER_BRIDGE__"


class ProgramSession:
    """A started desktop, and the program and WebDriver session once asked for; leaving the `with`
    block closes the driver, stops the program and then the desktop, however the block ends."""

    def __init__(self, executable=None):
        """`executable`: another build of the program than the one the harness was pointed at."""
        self.desktop = Desktop().start()
        self.executable = executable
        self.program = None
        self.driver = None

    @property
    def app_data(self):
        """The program's data folder in this desktop: its settings, stores and secure store."""
        return self.desktop.app_data_dir(APP_IDENTIFIER)

    def store_server(self, host):
        """Makes `host` the server in the settings the program reads at start, as choosing a custom
        server leaves them, so that a link naming it on the command line is followed without asking.
        A running page takes it through the harness's use_server instead."""
        self.app_data.mkdir(parents=True, exist_ok=True)
        (self.app_data / "settings.json").write_text(json.dumps({"serverMode": "custom", "customApiHost": host}))

    def launch(self):
        extra = {"executable": self.executable} if self.executable else {}
        self.program = Program(self.desktop, **extra)
        return self.program

    def attach(self, driver_class=WebDriver):
        self.driver = driver_class(self.program)
        return self.driver

    def launch_with_bridge(self, message):
        """Starts the program and answers a driver once the page has its bridge."""
        self.launch().wait_for_output("TESK Helper started")
        driver = self.attach()
        driver.wait_for(BRIDGE_READY, message=message)
        return driver

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.driver is not None:
            self.driver.close()
        if self.program is not None:
            self.program.stop()
        self.desktop.stop()
