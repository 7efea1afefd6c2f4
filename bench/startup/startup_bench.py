#!/usr/bin/env python3
"""Start-up time and idle memory of the real program, each run in a fresh e2e desktop (Xvfb, own
session bus, temporary home).

Prints, over N launches (default 5, first argument): the median time from launch to the app being
mounted ('#app .v-application' present, polled through WebDriver, so each figure is late by at most
one poll round-trip), and the median resident memory 5 s after mounting: VmRSS of the program plus
every process it started (the WebKit web and network processes), read from /proc, with the
proportional set size (Pss) beside it, as VmRSS counts shared library pages once per process. The
program comes from TESK_HELPER_BIN (default build/tesk-helper). The figures include the
WebDriver-enabled inspector server that the polling needs."""
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from program_session import ProgramSession  # noqa: E402
from harness.program import free_port, wait_until  # noqa: E402
from harness.webdriver import WebDriver, WebDriverError  # noqa: E402

MOUNTED = "return !!document.querySelector('#app .v-application')"
IDLE_SECONDS = 5


def children_of():
    """Parent pid -> child pids, for every process visible in /proc."""
    tree = {}
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            text = stat.read_text()
        except OSError:
            continue
        # The command name may hold spaces; the fields after its closing bracket are fixed.
        fields = text[text.rindex(")") + 2:].split()
        tree.setdefault(int(fields[1]), []).append(int(stat.parent.name))
    return tree


def memory_kib(pid):
    """(VmRSS, Pss) of one process; Pss splits shared pages among their users, so it adds up fairly."""
    rss = pss = 0
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                pss = int(line.split()[1])
    except OSError:
        pass
    return rss, pss


def process_tree_memory(root):
    """Per process of the tree under `root`: (name, VmRSS KiB, Pss KiB)."""
    tree = children_of()
    found, pending = [], [root]
    while pending:
        pid = pending.pop()
        try:
            name = Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            continue
        found.append((name, *memory_kib(pid)))
        pending.extend(tree.get(pid, []))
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


def one_run():
    with ProgramSession() as session:
        started = time.monotonic()
        program = session.launch()
        driver = session.attach(PatientDriver)
        wait_until(lambda: driver.execute(MOUNTED), 60, "the app never mounted")
        mounted = time.monotonic() - started
        time.sleep(IDLE_SECONDS)
        return mounted, process_tree_memory(program.process.pid)


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    times, rss_totals, pss_totals = [], [], []
    for index in range(runs):
        mounted, processes = one_run()
        times.append(mounted)
        rss_totals.append(sum(rss for _, rss, _ in processes))
        pss_totals.append(sum(pss for _, _, pss in processes))
        detail = ", ".join(f"{name} {mib(rss)}" for name, rss, _ in processes)
        print(f"run {index + 1}: mounted after {mounted * 1000:.0f} ms; VmRSS {mib(rss_totals[-1])} ({detail}); "
              f"Pss {mib(pss_totals[-1])}", flush=True)
    print(f"median launch-to-mounted: {statistics.median(times) * 1000:.0f} ms over {runs} runs "
          f"(min {min(times) * 1000:.0f}, max {max(times) * 1000:.0f})")
    print(f"median resident memory after {IDLE_SECONDS} s idle, program and its WebKit processes: "
          f"VmRSS {mib(statistics.median(rss_totals))}, Pss {mib(statistics.median(pss_totals))}")


if __name__ == "__main__":
    main()
