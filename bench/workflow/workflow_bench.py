#!/usr/bin/env python3
"""The check-out workflow's costs in the real program against a local mock platform.

    cmake --build BUILD --target tesk-helper
    python3 bench/workflow/workflow_bench.py --build-dir BUILD [--base-build-dir OLD_BUILD] [--runs 5]

Prints, for 1, 10 and 100 MiB attachments, the time from the files store's handleEditRequest to the
file written and handed to the opener (the record turning "opening"), split into its phases, next to
`curl -o` of the same URL. The phases are read from the page's calls to the shell as they pass its
message handler (the command name travels in clear beside the sealed payload):
  admit       handleEditRequest until the download's fetch call (checks, folder, record saved)
  first byte  until the response head arrived
  body        until the last read-body answer (the body held in the page)
  assembly    until the write starts (the body made into one buffer, the free name picked)
  write       the write-file call, its sealed segments included
  after       until the opener call (record saved, folder watch)
  opener      the opener call itself
With --base-build-dir a second program (an older build) runs beside the first, and each run asks both
in turn, so load on the machine falls on both alike. The 1 MiB request is also timed with the About
view showing, which leaves out the home view's redraws.

Then the web process's peak memory over its idle size during a 100 MiB request, also as a multiple
of the file, and the longest answer time of the shell's GTK main thread to a _NET_WM_PING sent every
10 ms, idle, while a 100 MiB attachment downloads and while a 200 MiB record archive downloads and
unpacks.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from program_location import use_program  # noqa: E402
from harness.process_info import status_kib, web_process_of  # noqa: E402
API_KEY = "tk_bench_0123456789abcdef"
DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
PHASES = ("admit", "first byte", "body", "assembly", "write", "after", "opener")

# Notes each call the page sends to the shell (its command, when sent, when answered) and the first
# sealed segment of each large upload, which marks the start of a large write.
WATCH_CALLS = """
if (!window.__benchCalls) {
  window.__benchCalls = [];
  const handler = window.webkit.messageHandlers.__helper_ipc__;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (text) => {
    const call = {cmd: /^\\{"cmd":"([^"]*)"/.exec(text.slice(0, 200))[1], posted: performance.now(), answered: null};
    window.__benchCalls.push(call);
    return post(text).then((reply) => { call.answered = performance.now(); return reply; });
  };
  window.addEventListener('message', (event) => {
    if (event.data && event.data.__helperIsolation === 'segment' && event.data.index === 0)
      window.__benchCalls.push({cmd: 'segment', posted: performance.now(), answered: null});
  });
}
"""

TIMED_REQUEST = WATCH_CALLS + """
const [request] = arguments;
const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
const store = pinia._s.get('files');
window.__benchCalls.length = 0;
const started = performance.now();
let opening = null;
const stop = store.$subscribe(() => {
  const record = store.files.find(f => f.isPrimary && f.attachmentId === request.id);
  if (opening === null && record && record.status === 'opening') opening = performance.now() - started;
}, {flush: 'sync'});

function phases() {
  const calls = window.__benchCalls;
  const first = (cmd, after) => calls.find(c => c.cmd === cmd && c.posted >= after);
  const fetched = first('fetch|fetch', started);
  const head = first('fetch|send', fetched.posted);
  const reads = calls.filter(c => c.cmd === 'fetch|read-body');
  const bodyEnd = reads[reads.length - 1].answered;
  const write = first('file|write-file', bodyEnd);
  const segment = first('segment', bodyEnd);
  const writeStart = segment && segment.posted < write.posted ? segment.posted : write.posted;
  const open = first('opener|open-path', write.answered);
  const marks = [started, fetched.posted, head.answered, bodyEnd, writeStart, write.answered, open.posted, open.answered];
  return {opening, pieces: reads.length - 1, phases: marks.slice(1).map((mark, i) => mark - marks[i])};
}
store.handleEditRequest(request).then(() => {
  stop();
  try { done(phases()); } catch (e) { done({error: 'phases: ' + String(e)}); }
}, e => { stop(); done({error: String(e)}); });
"""

RECORD_COUNT = """
const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
return pinia._s.get('files').files.length;
"""

SHOW_VIEW = """
const [path, view] = arguments;
document.querySelector('#app').__vue_app__.config.globalProperties.$router.push(path);
return true;
"""
VIEW_SHOWN = "return !!document.querySelector(`[data-view=${arguments[0]}]`)"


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


class Subject:
    """One program under test in its own desktop, with the API key stored and a stand-in office app."""

    def __init__(self, label, executable, platform, counter):
        from harness.office import OfficeApp  # noqa: E402
        from harness.page_state import call_store, use_server  # noqa: E402
        from program_session import ProgramSession  # noqa: E402
        self.label, self.platform, self.counter = label, platform, counter
        self.session = ProgramSession(executable)
        OfficeApp(self.session.desktop, hold_seconds=0.5)
        self.driver = self.session.launch_with_bridge(f"{label}: the page never got its bridge")
        self.session.program.wait_for_output("Startup cleanup complete")
        assert call_store(self.driver, "app", "setAuthToken", API_KEY) == {"ok": None}
        use_server(self.driver, platform.host_text)
        self.pid = self.session.program.process.pid

    def close(self):
        self.session.__exit__(None, None, None)

    def show(self, path, view):
        self.driver.execute(SHOW_VIEW, path, view)
        self.driver.wait_for(VIEW_SHOWN, args=(view,), message=f"{self.label}: the {view} view never showed")

    def request(self, mib, coll="company", ref="B1"):
        """One edit request of a new `mib` MiB attachment; answers its id and the page's figures (seconds)."""
        attachment_id = f"bench{next(self.counter)}"
        self.platform.set_attachment(attachment_id, os.urandom(mib << 20), filename=f"{attachment_id}.docx",
                                     content_type=DOCX)
        edit = {"host": self.platform.host_text, "coll": coll, "ref": ref, "id": attachment_id, "mode": "attachment"}
        result = self.driver.execute_async(TIMED_REQUEST, edit)
        if "error" in result or result["opening"] is None:
            raise RuntimeError(f"{self.label}: edit request failed: {result}")
        return attachment_id, {"opening": result["opening"] / 1000, "pieces": result["pieces"],
                               "phases": [ms / 1000 for ms in result["phases"]]}


def curl_seconds(platform, attachment_id, work):
    target = os.path.join(work, "attachment.bin")
    start = time.perf_counter()
    subprocess.run(["curl", "-sS", "--noproxy", "*", "-o", target,
                    "-H", f"Authorization: Bearer {API_KEY}", "-H", "x-tesk-app-id: tesk-helper",
                    "-H", "x-tesk-app-version: 2.0.0",
                    f"{platform.url}/api/attachment/{attachment_id}/edit"], check=True, timeout=600)
    return time.perf_counter() - start


def time_requests(subjects, platform, mib, runs, work):
    """Each run asks every subject in turn (the order alternates) and curl once; answers the figures."""
    figures = {subject.label: [] for subject in subjects}
    curls = []
    for run in range(runs):
        for subject in subjects if run % 2 == 0 else reversed(subjects):
            attachment_id, timed = subject.request(mib)
            figures[subject.label].append(timed)
        curls.append(curl_seconds(platform, attachment_id, work))
    return figures, curls


def print_requests(title, figures, curls):
    plain = statistics.median(curls)
    print(title)
    print(f"    {'':10s} {'to opening':>10s} {'ratio':>6s} {'pieces':>6s} " +
          " ".join(f"{phase:>10s}" for phase in PHASES))
    for label, timed in figures.items():
        opening = statistics.median(t["opening"] for t in timed)
        phases = [statistics.median(t["phases"][i] for t in timed) for i in range(len(PHASES))]
        print(f"    {label:10s} {opening:9.3f}s {opening / plain:6.2f} {timed[0]['pieces']:6d} " +
              " ".join(f"{seconds * 1000:8.0f}ms" for seconds in phases))
    print(f"    {'curl -o':10s} {plain:9.3f}s")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--base-build-dir", help="an older build to time beside it, interleaved")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    if args.base_build_dir and not os.access(Path(args.base_build_dir) / "tesk-helper", os.X_OK):
        print(f"missing {args.base_build_dir}/tesk-helper", file=sys.stderr)
        return 2
    if not use_program(args.build_dir):
        return 2
    from mock_platform import MockPlatform, ZipEntry  # noqa: E402
    from zip_builder import STORED  # noqa: E402

    counter = iter(range(1, 1_000_000))
    programs = [("this", Path(args.build_dir) / "tesk-helper")]
    if args.base_build_dir:
        programs.insert(0, ("base", Path(args.base_build_dir) / "tesk-helper"))

    with MockPlatform(api_key=API_KEY) as platform:
        subjects = []
        try:
            for label, executable in programs:
                subjects.append(Subject(label, executable.resolve(), platform, counter))
            print(f"Edit request to the file handed to the opener: median of {args.runs} runs, local mock platform")
            with tempfile.TemporaryDirectory(prefix="workflow-bench-") as work:
                for mib in (1, 10, 100):
                    print_requests(f"  {mib} MiB, home view", *time_requests(subjects, platform, mib, args.runs, work))
                for subject in subjects:
                    subject.show("/about", "about")
                print_requests("  1 MiB, About view", *time_requests(subjects, platform, 1, args.runs, work))
                for subject in subjects:
                    subject.show("/", "home")

            print("Web process during a 100 MiB edit request (resident set, sampled every 10 ms)")
            for subject in subjects:
                web = web_process_of(subject.pid)
                idle = rss_mib(web)
                with Sampler(lambda: rss_mib(web), 0.01) as web_peak:
                    subject.request(100)
                grown = web_peak.peak - idle
                print(f"    {subject.label:10s} idle {idle:7.1f} MiB, peak {web_peak.peak:7.1f} MiB "
                      f"(+{grown:.1f} MiB, {grown / 100:.2f}x the file)")

            subject = subjects[-1]
            probe = MainThreadProbe(subject.session.desktop.display, "TESK Helper")
            idle, _ = longest_stall(probe, lambda: time.sleep(2))
            attachment, _ = longest_stall(probe, lambda: subject.request(100))
            platform.set_zip("jobs", "Z1", [ZipEntry(f"part{i}.bin", os.urandom(50 << 20), method=STORED)
                                            for i in range(4)])
            before = subject.driver.execute(RECORD_COUNT)

            def archive():
                subject.request(1, coll="jobs", ref="Z1")
                deadline = time.monotonic() + 300
                while subject.driver.execute(RECORD_COUNT) < before + 5:
                    if time.monotonic() > deadline:
                        raise RuntimeError("the archive's records never arrived")
                    time.sleep(0.05)

            unpacked, _ = longest_stall(probe, archive)
            print(f"Longest GTK main-thread answer to a _NET_WM_PING sent every 10 ms ({subject.label})")
            print(f"  idle:                                {idle:8.1f} ms")
            print(f"  100 MiB attachment request:          {attachment:8.1f} ms")
            print(f"  200 MiB record archive, with 1 MiB:  {unpacked:8.1f} ms")
        finally:
            for subject in subjects:
                subject.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
