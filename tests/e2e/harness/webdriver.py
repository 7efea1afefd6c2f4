"""A small W3C WebDriver client for WebKitWebDriver attached to a running program."""
import base64
import json
import subprocess
import time
import urllib.error
import urllib.request

from .program import free_port, wait_until


class WebDriverError(RuntimeError):
    pass


class WebDriver:
    def __init__(self, program):
        self.port = free_port()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", f"--target=127.0.0.1:{program.inspector_port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=program.desktop.env)
        self.base = f"http://127.0.0.1:{self.port}"
        wait_until(self._ready, 15, "WebKitWebDriver did not start")
        session = self._request("POST", "/session", {"capabilities": {"alwaysMatch": {}}})
        self.session = f"/session/{session['sessionId']}"

    def _ready(self):
        try:
            return self._request("GET", "/status").get("ready") is not None
        except (OSError, WebDriverError):
            return False

    def _request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            raise WebDriverError(f"{method} {path}: {error.read().decode(errors='replace')}") from None

    def command(self, method, path, body=None):
        return self._request(method, self.session + path, body)

    # --- page ----------------------------------------------------------------------------------
    def execute(self, script, *args):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with a final `done` callback argument and returns what it passes to `done`."""
        wrapped = "const done = arguments[arguments.length - 1];\n" + script
        return self.command("POST", "/execute/async", {"script": wrapped, "args": list(args)})

    def find(self, css):
        """The first element matching `css`, as a WebDriver element reference."""
        return self.command("POST", "/element", {"using": "css selector", "value": css})

    def click(self, css):
        element = self.find(css)
        self.command("POST", f"/element/{next(iter(element.values()))}/click", {})

    def rect(self, css):
        element = self.find(css)
        return self.command("GET", f"/element/{next(iter(element.values()))}/rect")

    def drag(self, start, end, steps=10, before_release=None):
        """Presses the mouse at `start` (x, y in the viewport), moves it to `end` in steps and releases it,
        after `before_release` (a script) holds when one is given. Each step is its own action call, as
        a hand spreads a drag over many frames: the driver may deliver one call's events in a single
        burst, which a page that reads the pointer once per frame would see as no movement at all."""
        (x0, y0), (x1, y1) = start, end

        def pointer(*actions):
            self.command("POST", "/actions", {"actions": [{
                "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": list(actions)}]})
            time.sleep(0.05)

        pointer({"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x0, "y": y0},
                {"type": "pointerDown", "button": 0})
        for i in range(1, steps + 1):
            pointer({"type": "pointerMove", "duration": 0, "origin": "viewport",
                     "x": round(x0 + (x1 - x0) * i / steps), "y": round(y0 + (y1 - y0) * i / steps)})
        if before_release:
            self.wait_for(before_release, message="the drag never had its effect")
        pointer({"type": "pointerUp", "button": 0})
        self.command("DELETE", "/actions")

    def title(self):
        return self.command("GET", "/title")

    def url(self):
        return self.command("GET", "/url")

    def navigate(self, url):
        return self.command("POST", "/url", {"url": url})

    def refresh(self):
        return self.command("POST", "/refresh", {})

    def screenshot(self, path):
        path.write_bytes(base64.b64decode(self.command("GET", "/screenshot")))
        return path

    def wait_for(self, script, timeout=20, message="condition never held in the page", args=()):
        # While the page is still loading, a script that reads its app fails: that counts as "not yet".
        last_error = None

        def holds():
            nonlocal last_error
            try:
                return self.execute(script, *args)
            except WebDriverError as error:
                last_error = error
                return False

        try:
            return wait_until(holds, timeout, message)
        except TimeoutError:
            if last_error is not None:
                raise TimeoutError(f"{message} (last error: {last_error})") from None
            raise

    def close(self):
        try:
            self._request("DELETE", self.session)
        except (OSError, WebDriverError):
            pass
        self.driver.terminate()
        try:
            self.driver.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.driver.kill()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
