#!/usr/bin/env python3
"""The hand-over of a link from a second launch to the running instance, in a fresh e2e desktop
(Xvfb, own session bus, temporary home).

Prints, over N second launches (default 20, first argument), one after the other: the median time
from starting the second launch to the running page receiving its "deep-link://new-url" event (the
page notes Date.now() in its own listener; both clocks are the system's wall clock, so each figure is
good to about a millisecond), the median wall time of the second launch itself (start to exit), and
its peak resident memory (ru_maxrss from wait4) beside the running instance's (VmHWM). A second
launch ends inside the single-instance set-up: it never creates a web context, a web process or
the page. The program comes from TESK_HELPER_BIN (default build/tesk-helper)."""
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from program_session import ProgramSession  # noqa: E402
from harness.process_info import status_kib  # noqa: E402
from harness.program import EXECUTABLE, wait_until  # noqa: E402

RECORD_ARRIVALS = """
window.__handovers = {};
const bridge = window.__HELPER_BRIDGE__;
const handler = bridge.transformCallback((event) => { window.__handovers[event.payload[0]] = Date.now() }, false);
bridge.invoke('event|listen', {event: 'deep-link://new-url', target: {kind: 'Any'}, handler}).then(done, done);
"""


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    latencies, wall_times, peaks = [], [], []
    with ProgramSession() as session:
        driver = session.launch_with_bridge("the page never got its bridge")
        session.program.wait_for_output("Deep link listener started")
        driver.execute_async(RECORD_ARRIVALS)
        env = session.desktop.env
        for run in range(runs):
            url = f"rariravivo://open?id=bench{run}&host=127.0.0.1"
            started = time.time()
            second = subprocess.Popen([str(EXECUTABLE), url], env=env, cwd=session.desktop.home,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(second.pid, 0)
            ended = time.time()
            second.returncode = os.waitstatus_to_exitcode(status)
            if second.returncode != 0:
                raise SystemExit(f"second launch {run} ended with status {second.returncode}")
            arrived = wait_until(lambda: driver.execute("return window.__handovers[arguments[0]]", url), 20,
                                 f"the page never received {url}")
            latencies.append(arrived - started * 1000)
            wall_times.append((ended - started) * 1000)
            peaks.append(usage.ru_maxrss)
        instance_peak = status_kib(session.program.process.pid, "VmHWM")

    print(f"Hand-over of a link to the running instance, {runs} second launches one after the other")
    print(f"  second launch start -> page event:  median {statistics.median(latencies):7.1f} ms"
          f"  (min {min(latencies):.1f}, max {max(latencies):.1f})")
    print(f"  second launch wall time:            median {statistics.median(wall_times):7.1f} ms"
          f"  (min {min(wall_times):.1f}, max {max(wall_times):.1f})")
    print(f"  second launch peak memory:          max {max(peaks) / 1024:7.1f} MiB"
          f"  (running instance: {instance_peak / 1024:.1f} MiB, without its web processes)")


if __name__ == "__main__":
    main()
