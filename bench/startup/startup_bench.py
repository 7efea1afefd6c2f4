#!/usr/bin/env python3
"""Start-up time and idle memory of the real program beside a bare WebKitGTK window, each launch in a
fresh e2e desktop (Xvfb, own session bus, temporary home), the subjects interleaved A B A B.

Subjects: the program; the bare window (bench/startup/bare_window.cpp) serving a one-line page, with
compositing off as the program has it; the bare window serving the program's page bundle (web/dist),
once with WebKit's default hardware-acceleration policy and once with compositing off (the policy
"never"), which is how the program's policy was chosen;
and the program with 200 checked-out records stored, for launch to `storesReady` against the plain
program's (0 records).

Times are taken from the page's own performance timeline (the "app-mounted" and "stores-ready" marks,
the paint entries), set against the wall clock just before exec, so WebDriver's polling adds nothing to
them. Memory: Pss of the subject and every process it started (the WebKit web and network processes),
5 s after mounting; Pss splits shared pages among their users, so it adds up fairly. The figures include
the WebDriver-enabled inspector server that reading the timeline needs.

    startup_bench.py [RUNS]     (default 5; needs `cmake --build build --target bare_window` first)
"""
import json
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from program_session import APP_IDENTIFIER, ProgramSession  # noqa: E402
from harness.process_info import command_name, process_tree, pss_kib, status_kib  # noqa: E402
from harness.program import EXECUTABLE, Program, free_port, wait_until  # noqa: E402
from harness.webdriver import WebDriver, WebDriverError  # noqa: E402

MOUNTED = "return !!document.querySelector('#app .v-application')"
IDLE_SECONDS = 5


def process_tree_memory(root):
    """Per process of the tree under `root`: (name, VmRSS KiB, Pss KiB)."""
    found = []
    for pid in process_tree(root):
        name = command_name(pid)
        if name:  # gone meanwhile
            found.append((name, status_kib(pid, "VmRSS"), pss_kib(pid)))
    return found


class PatientDriver(WebDriver):
    """A WebDriver session whose creation is retried until the program's inspector answers."""

    def __init__(self, program, timeout=60):
        self.port = free_port()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", f"--target=127.0.0.1:{program.inspector_port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=program.desktop.env)
        self.base = f"http://127.0.0.1:{self.port}"
        self.session = None
        try:
            wait_until(self._ready, 15, "WebKitWebDriver did not start")
            session = wait_until(self._try_session, timeout, "could not attach WebDriver to the program")
        except TimeoutError:
            self.close()
            raise
        self.session = f"/session/{session['sessionId']}"

    def _try_session(self):
        try:
            return self._request("POST", "/session", {"capabilities": {"alwaysMatch": {}}})
        except (WebDriverError, OSError):
            time.sleep(0.02)
            return None

    def close(self):
        if self.session is not None:
            super().close()
            return
        self.driver.terminate()
        self.driver.wait(timeout=5)


TIMELINE = """
const mark = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null;
return {origin: performance.timeOrigin, mounted: mark('app-mounted'), storesReady: mark('stores-ready'),
        paints: performance.getEntriesByType('paint').map(entry => entry.startTime)};
"""
STORES_READY = "return performance.getEntriesByName('stores-ready').length > 0"
REPO = Path(__file__).resolve().parents[2]
BARE_WINDOW = REPO / "build" / "bench" / "startup" / "bare_window"
PAGE_BUNDLE = REPO / "web" / "dist"


def store_checked_out_records(desktop, count):
    """`count` primary records in files.json, each with its local copy, so none is reconciled away."""
    records = []
    for index in range(count):
        folder = desktop.documents / "TESK Helper" / "Valuations" / f"J{index}" / "Editing"
        folder.mkdir(parents=True)
        local = folder / f"report-{index}.docx"
        local.write_bytes(b"PK")
        records.append({
            "id": f"record-{index}", "attachmentId": f"a{index}", "localPath": str(local), "filename": local.name,
            "mimetype": "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
            "srcCollection": "jobs", "srcRef": f"J{index}", "srcHost": "app.tesk.example", "mode": "attachment",
            "isPrimary": True, "checkedOutAt": "2099-01-01T00:00:00.000Z", "status": "ready"})
    data = desktop.app_data_dir(APP_IDENTIFIER)
    data.mkdir(parents=True, exist_ok=True)
    (data / "files.json").write_text(json.dumps({"checkedOutFiles": records}))


def one_run(subject):
    """Launches one subject in a fresh desktop; its times in ms after exec, and its idle memory."""
    with ProgramSession() as session:
        if subject.records:
            store_checked_out_records(session.desktop, subject.records)
        exec_ms = time.time() * 1000
        session.program = Program(session.desktop, subject.args, executable=subject.executable)
        driver = session.attach(PatientDriver)
        wait_until(lambda: driver.execute(MOUNTED), 60, f"{subject.name}: the app never mounted")
        if subject.stores_ready:
            wait_until(lambda: driver.execute(STORES_READY), 60, f"{subject.name}: the stores never got ready")
        time.sleep(IDLE_SECONDS)
        timeline = driver.execute(TIMELINE)
        processes = process_tree_memory(session.program.process.pid)

    def after_exec(page_ms):
        return None if page_ms is None else timeline["origin"] + page_ms - exec_ms

    mounted = timeline["mounted"]
    painted = [paint for paint in timeline["paints"] if mounted is not None and paint >= mounted]
    return {
        "mounted": after_exec(mounted),
        "painted": after_exec(painted[0]) if painted else None,
        "storesReady": after_exec(timeline["storesReady"]),
        "pss": sum(pss for _, _, pss in processes) / 1024,
    }


class Subject:
    def __init__(self, name, executable, args=(), records=0, stores_ready=False):
        self.name, self.executable, self.args = name, executable, list(args)
        self.records, self.stores_ready = records, stores_ready


def median(values):
    values = [value for value in values if value is not None]
    return statistics.median(values) if values else None


def figure(value, unit):
    return "n/a" if value is None else f"{value:.0f} {unit}"


def ratio(a, b):
    return "n/a" if a is None or b is None else f"{a / b:.2f}x"


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    if not BARE_WINDOW.exists():
        sys.exit(f"{BARE_WINDOW} is missing: cmake --build build --target bare_window")
    subjects = [
        Subject("program", EXECUTABLE, stores_ready=True),
        Subject("bare window, one-line page", BARE_WINDOW, ["--no-compositing"]),
        Subject("bare window, page bundle", BARE_WINDOW, [str(PAGE_BUNDLE)]),
        Subject("bare window, page bundle, compositing off", BARE_WINDOW, ["--no-compositing", str(PAGE_BUNDLE)]),
        Subject("program, 200 records stored", EXECUTABLE, records=200, stores_ready=True),
    ]
    results = {subject.name: [] for subject in subjects}
    for index in range(runs):
        for subject in subjects:
            result = one_run(subject)
            results[subject.name].append(result)
            print(f"run {index + 1} {subject.name}: mounted {figure(result['mounted'], 'ms')}, "
                  f"first paint after mount {figure(result['painted'], 'ms')}, "
                  f"storesReady {figure(result['storesReady'], 'ms')}, Pss {result['pss']:.1f} MiB", flush=True)

    medians = {name: {key: median([r[key] for r in rows]) for key in ("mounted", "painted", "storesReady", "pss")}
               for name, rows in results.items()}
    print(f"\nmedians over {runs} interleaved runs (times after exec):")
    for name, m in medians.items():
        print(f"  {name}: mounted {figure(m['mounted'], 'ms')}, first paint after mount {figure(m['painted'], 'ms')}, "
              f"storesReady {figure(m['storesReady'], 'ms')}, idle Pss {figure(m['pss'], 'MiB')}")
    program, bare, bundle = (medians[s.name] for s in subjects[:3])
    off, loaded = (medians[s.name] for s in subjects[3:])
    print(f"program / bare window: mounted {ratio(program['mounted'], bare['mounted'])}, "
          f"first paint {ratio(program['painted'], bare['painted'])}, idle Pss {ratio(program['pss'], bare['pss'])}")
    print(f"program / bare window serving the page bundle: mounted {ratio(program['mounted'], bundle['mounted'])}")
    print(f"page bundle with compositing off / on: mounted {ratio(off['mounted'], bundle['mounted'])}, "
          f"first paint {ratio(off['painted'], bundle['painted'])}, idle Pss {ratio(off['pss'], bundle['pss'])}")
    print(f"launch to storesReady: {figure(program['storesReady'], 'ms')} with 0 records, "
          f"{figure(loaded['storesReady'], 'ms')} with 200")


if __name__ == "__main__":
    main()
