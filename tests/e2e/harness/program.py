"""Starts the real TESK Helper executable inside a Desktop and watches what it prints."""
import os
import socket
import subprocess
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
EXECUTABLE = Path(os.environ.get("TESK_HELPER_BIN", REPO / "build" / "tesk-helper"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout, message):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(0.05)
    raise TimeoutError(message)


class Program:
    def __init__(self, desktop, args=(), automation=True, extra_env=None, executable=EXECUTABLE):
        self.desktop = desktop
        self.inspector_port = free_port() if automation else None
        self.stdout_path = desktop.root / f"stdout-{time.monotonic_ns()}.txt"
        self.stderr_path = self.stdout_path.with_name(self.stdout_path.name.replace("stdout", "stderr"))
        env = desktop.env
        if automation:
            env["WEBKIT_INSPECTOR_SERVER"] = f"127.0.0.1:{self.inspector_port}"
        env.update(extra_env or {})
        self.process = subprocess.Popen(
            [str(executable), *args], env=env, cwd=desktop.home,
            stdout=open(self.stdout_path, "wb"), stderr=open(self.stderr_path, "wb"))

    @property
    def stdout(self):
        return self.stdout_path.read_text(errors="replace")

    @property
    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def wait_for_output(self, text, timeout=20):
        return wait_until(lambda: text in self.stdout or self.process.poll() is not None and text in self.stdout,
                          timeout, f"program never printed {text!r}; stdout:\n{self.stdout}\nstderr:\n{self.stderr}")

    def wait_for_exit(self, timeout=20):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"program did not exit; stdout:\n{self.stdout}\nstderr:\n{self.stderr}")

    def is_running(self):
        return self.process.poll() is None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
