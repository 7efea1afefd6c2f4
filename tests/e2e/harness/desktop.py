"""An isolated desktop session for one test: its own home, XDG folders, X display and session bus."""
import os
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

# The program's identifier (a build setting), which names its data folder.
APP_IDENTIFIER = "com.tesk-helper.editor"


class Desktop:
    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="tesk-e2e-"))
        self.home = self.root / "home"
        self.documents = self.home / "Documents"
        self.runtime_dir = self.root / "runtime"
        self.bin_dir = self.root / "bin"
        self._processes = []
        self.display = None
        self.bus_address = None

    # --- folders -------------------------------------------------------------------------------
    def _make_folders(self):
        for folder in (self.home, self.documents, self.home / ".config", self.home / ".local/share",
                       self.home / ".cache", self.bin_dir):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime_dir.mkdir(mode=0o700)
        (self.home / ".config/user-dirs.dirs").write_text('XDG_DOCUMENTS_DIR="$HOME/Documents"\n')

    @property
    def env(self):
        env = {
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "PATH": f"{self.bin_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            "LANG": "C.UTF-8",
            # No GPU on a virtual display.
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "NO_AT_BRIDGE": "1",
        }
        if self.display:
            env["DISPLAY"] = self.display
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def app_data_dir(self, identifier):
        return self.home / ".local/share" / identifier

    def stub_command(self, name, script="exit 0"):
        """Puts a stand-in for a desktop program on PATH that records its arguments."""
        record = self.root / f"{name}.calls"
        path = self.bin_dir / name
        path.write_text(f'#!/bin/sh\necho "$@" >> "{record}"\n{script}\n')
        path.chmod(0o755)
        return record

    # --- services ------------------------------------------------------------------------------
    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self._processes.append(process)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

    def _start_session_bus(self):
        socket = self.runtime_dir / "bus"
        process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1", f"--address=unix:path={socket}"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=self.env)
        self._processes.append(process)
        self.bus_address = process.stdout.readline().strip()
        if not self.bus_address:
            raise RuntimeError("dbus-daemon did not start")

    def start_settings_daemon(self, theme_name):
        """Serves the desktop's settings (XSETTINGS) on this display, as a desktop session does."""
        self._settings_file = self.root / "xsettingsd.conf"
        self._settings_file.write_text(f'Net/ThemeName "{theme_name}"\n')
        self._settings_daemon = subprocess.Popen(
            ["xsettingsd", "--config", str(self._settings_file)],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._processes.append(self._settings_daemon)

    def change_theme(self, theme_name):
        """Switches the desktop's theme while programs run, as the desktop's settings panel does."""
        self._settings_file.write_text(f'Net/ThemeName "{theme_name}"\n')
        self._settings_daemon.send_signal(signal.SIGHUP)

    def start(self):
        self._make_folders()
        self._start_xvfb()
        self._start_session_bus()
        return self

    def stop(self):
        for process in reversed(self._processes):
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(self.root, ignore_errors=True)
