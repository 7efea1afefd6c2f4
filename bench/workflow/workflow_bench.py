#!/usr/bin/env python3
"""The check-out workflow's costs in the real program against a local mock platform.

    cmake --build BUILD --target tesk-helper
    python3 bench/workflow/workflow_bench.py --build-dir BUILD [--runs 3]

Prints, for a 1 MiB and a 100 MiB attachment, the time from the files store's handleEditRequest to
the file written and handed to the opener (the record turning "opening"), next to `curl -o` of the
same URL; the web process's peak memory over its idle size during the 100 MiB request; and the
longest answer time of the shell's GTK main thread to a _NET_WM_PING sent every 10 ms, idle, while a
100 MiB attachment downloads and while a 200 MiB record archive downloads and unpacks.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from process_info import status_kib, web_process_of  # noqa: E402
from program_location import use_program  # noqa: E402
API_KEY = "tk_bench_0123456789abcdef"
DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document"

TIMED_REQUEST = """
const [request] = arguments;
const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
const store = pinia._s.get('files');
const started = performance.now();
let handedOver = null;
const stop = store.$subscribe(() => {
  const record = store.files.find(f => f.isPrimary && f.attachmentId === request.id);
  if (handedOver === null && record && record.status === 'opening') handedOver = performance.now() - started;
}, {flush: 'sync'});
store.handleEditRequest(request).then(() => { stop(); done({ms: handedOver}); },
                                      e => { stop(); done({error: String(e)}); });
"""

RECORD_COUNT = """
const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
return pinia._s.get('files').files.length;
"""


def rss_mib(pid):
    return status_kib(pid, "VmRSS") / 1024


class Sampler(threading.Thread):
    """Samples something every `interval` seconds until stopped; keeps the largest value."""

    def __init__(self, probe, interval):
        super().__init__(daemon=True)
        self.probe, self.interval = probe, interval
        self.peak = 0.0
        self.halt = threading.Event()

    def run(self):
        while not self.halt.is_set():
            self.peak = max(self.peak, self.probe())
            self.halt.wait(self.interval)

    def __exit__(self, *_):
        self.halt.set()
        self.join(timeout=10)

    def __enter__(self):
        self.start()
        return self


class MainThreadProbe:
    """Asks the window's GTK main thread for a _NET_WM_PING answer and times it (bounded wait)."""

    def __init__(self, display_name, title):
        from Xlib import X, display, protocol
        self.X, self.protocol = X, protocol
        self.display = display.Display(display_name)
        self.root = self.display.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.window = self._find(title)
        self.protocols = self.display.intern_atom("WM_PROTOCOLS")
        self.ping = self.display.intern_atom("_NET_WM_PING")
        self.serial = 0

    def _find(self, title):
        stack = [self.root]
        while stack:
            window = stack.pop()
            for child in window.query_tree().children:
                try:
                    if child.get_wm_name() == title:
                        return child
                except Exception:
                    pass
                stack.append(child)
        raise RuntimeError(f"no window titled {title!r}")

    def round_trip_ms(self):
        self.serial += 1
        event = self.protocol.event.ClientMessage(
            window=self.window, client_type=self.protocols,
            data=(32, [self.ping, self.serial, self.window.id, 0, 0]))
        started = time.perf_counter()
        self.window.send_event(event, event_mask=self.X.NoEventMask)
        self.display.flush()
        deadline = started + 30
        while time.perf_counter() < deadline:
            while self.display.pending_events():
                answer = self.display.next_event()
                if answer.type == self.X.ClientMessage and answer.data[1][1] == self.serial:
                    return (time.perf_counter() - started) * 1000
            time.sleep(0.0005)
        return 30000.0


def longest_stall(probe, work):
    """Runs `work` while pinging every 10 ms; answers the longest round trip in ms."""
    longest = 0.0
    finished = threading.Event()
    outcome = {}

    def run():
        try:
            outcome["value"] = work()
        finally:
            finished.set()

    worker = threading.Thread(target=run, daemon=True)
    worker.start()
    while not finished.is_set():
        longest = max(longest, probe.round_trip_ms())
        time.sleep(0.01)
    worker.join()
    return longest, outcome.get("value")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    if not use_program(args.build_dir):
        return 2
    from harness.office import OfficeApp  # noqa: E402
    from harness.page_state import call_store, use_server  # noqa: E402
    from mock_platform import MockPlatform, ZipEntry  # noqa: E402
    from zip_builder import STORED  # noqa: E402
    from program_session import ProgramSession  # noqa: E402

    counter = iter(range(1, 1_000_000))

    with ProgramSession() as session, MockPlatform(api_key=API_KEY) as platform:
        OfficeApp(session.desktop, hold_seconds=0.5)
        driver = session.launch_with_bridge("the page never got its bridge")
        session.program.wait_for_output("Startup cleanup complete")
        assert call_store(driver, "app", "setAuthToken", API_KEY) == {"ok": None}
        use_server(driver, platform.host_text)
        pid = session.program.process.pid

        def request(mib, coll="company", ref="B1"):
            attachment_id = f"bench{next(counter)}"
            platform.set_attachment(attachment_id, os.urandom(mib << 20), filename=f"{attachment_id}.docx",
                                    content_type=DOCX)
            edit = {"host": platform.host_text, "coll": coll, "ref": ref, "id": attachment_id, "mode": "attachment"}
            result = driver.execute_async(TIMED_REQUEST, edit)
            if "error" in result or result["ms"] is None:
                raise RuntimeError(f"edit request failed: {result}")
            return attachment_id, result["ms"] / 1000

        def curl(attachment_id, work):
            target = os.path.join(work, "attachment.bin")
            start = time.perf_counter()
            subprocess.run(["curl", "-sS", "--noproxy", "*", "-o", target,
                            "-H", f"Authorization: Bearer {API_KEY}", "-H", "x-tesk-app-id: tesk-helper",
                            "-H", "x-tesk-app-version: 2.0.0",
                            f"{platform.url}/api/attachment/{attachment_id}/edit"], check=True, timeout=600)
            return time.perf_counter() - start

        print(f"Edit request to the file handed to the opener, best of {args.runs} runs, local mock platform")
        with tempfile.TemporaryDirectory(prefix="workflow-bench-") as work:
            for mib in (1, 100):
                page_times, curl_times = [], []
                for _ in range(args.runs):
                    attachment_id, seconds = request(mib)
                    page_times.append(seconds)
                    curl_times.append(curl(attachment_id, work))
                page, plain = min(page_times), min(curl_times)
                print(f"  {mib:3d} MiB: handleEditRequest {page:7.3f} s   curl -o {plain:7.3f} s   ratio {page / plain:6.2f}")

        web = web_process_of(pid)
        idle_web = rss_mib(web)
        with Sampler(lambda: rss_mib(web), 0.01) as web_peak, Sampler(lambda: rss_mib(pid), 0.01) as shell_peak:
            request(100)
        print("Memory during a 100 MiB edit request (resident set, sampled every 10 ms)")
        print(f"  web process: idle {idle_web:7.1f} MiB, peak {web_peak.peak:7.1f} MiB "
              f"(+{web_peak.peak - idle_web:.1f} MiB)")
        print(f"  shell:       peak {shell_peak.peak:7.1f} MiB")

        probe = MainThreadProbe(session.desktop.display, "TESK Helper")
        idle, _ = longest_stall(probe, lambda: time.sleep(2))
        attachment, _ = longest_stall(probe, lambda: request(100))

        platform.set_zip("jobs", "Z1", [ZipEntry(f"part{i}.bin", os.urandom(50 << 20), method=STORED) for i in range(4)])
        before = driver.execute(RECORD_COUNT)

        def archive():
            request(1, coll="jobs", ref="Z1")
            deadline = time.monotonic() + 300
            while driver.execute(RECORD_COUNT) < before + 5:
                if time.monotonic() > deadline:
                    raise RuntimeError("the archive's records never arrived")
                time.sleep(0.05)

        unpacked, _ = longest_stall(probe, archive)
        print("Longest GTK main-thread answer to a _NET_WM_PING sent every 10 ms")
        print(f"  idle:                                {idle:8.1f} ms")
        print(f"  100 MiB attachment request:          {attachment:8.1f} ms")
        print(f"  200 MiB record archive, with 1 MiB:  {unpacked:8.1f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
