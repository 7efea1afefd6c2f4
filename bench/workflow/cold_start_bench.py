#!/usr/bin/env python3
"""Cold start by link, and the opener's call, in the real program against a local mock platform.

    python3 bench/workflow/cold_start_bench.py [--build-dir BUILD ...] [--runs 5]

Each run starts the program in a fresh desktop (Xvfb, own session bus, temporary home) with a
`rariravivo:` link on its command line, once with an API key stored in the secure store and once
without one, the mock platform already chosen as the server in its settings (else the link would ask
first), and takes from the wall clock just before exec:
  - "edit request": the page logs that it received the link's request (where it checks for the key;
    without a key the request ends there, with one the download follows),
  - "download": the mock platform receives the attachment's GET (with a key only),
  - "opener": the desktop's launcher (a stub xdg-open) is started for the downloaded file.
Then, in one running program, the time of the page's opener open-path call with a stub launcher
that ends at once. Give --build-dir more than once to compare builds; every subject of every build
runs in turn within each round, so load drifts hit them alike.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from program_location import use_program  # noqa: E402

API_KEY = "tk_bench_0123456789abcdef"
DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
POLL_SECONDS = 0.005
TIMEOUT_SECONDS = 60

TIMED_OPEN_PATH = """
const [path, rounds] = arguments;
const bridge = window.__HELPER_BRIDGE__;
const times = [];
(async () => {
  for (let i = 0; i < rounds; i++) {
    const started = performance.now();
    await bridge.invoke('opener|open-path', {path});
    times.push(performance.now() - started);
  }
})().then(() => done({times}), e => done({error: String(e)}));
"""


def build_setting(build_dir, name):
    match = re.search(rf"^{name}:\w+=(.*)$", (Path(build_dir) / "CMakeCache.txt").read_text(), re.MULTILINE)
    if not match:
        raise RuntimeError(f"{name} is not in {build_dir}/CMakeCache.txt")
    return match.group(1)


def stored_key_files(build_dir, folder):
    """A salt and a snapshot holding API_KEY under the build's password, written by the store itself."""
    writer = Path(build_dir) / "tests" / "unit" / "secure_store" / "secure_store_test_writer"
    subprocess.run([str(writer), str(folder / "salt.txt"), str(folder / "vault.hold"),
                    build_setting(build_dir, "VAULT_PASSWORD"), "tesk-api-key", API_KEY], check=True)
    return [folder / "salt.txt", folder / "vault.hold"]


def wait_for(probe):
    deadline = time.monotonic() + TIMEOUT_SECONDS
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return time.time()
        time.sleep(POLL_SECONDS)
    raise TimeoutError("the cold start never got there")


def cold_start(executable, key_files, platform, attachment_id):
    """Seconds after exec to the request's log line, the download's GET and the launcher's start."""
    from harness.program import Program
    from program_session import ProgramSession

    with ProgramSession() as session:
        desktop = session.desktop
        opened = desktop.root / "xdg-open.times"
        desktop.stub_command("xdg-open", f'date +%s.%N >> "{opened}"')
        # The link names the mock platform: as the server already chosen, it is followed without a question.
        session.store_server(platform.host_text)
        for file in key_files:
            shutil.copy(file, session.app_data / file.name)
        platform.clear_requests()
        link = f"rariravivo://open?id={attachment_id}&host={platform.host_text}&coll=company&ref=B1"
        started = time.time()
        session.program = Program(desktop, [link], automation=False, executable=executable)
        received = wait_for(lambda: "Edit request received" in session.program.stdout) - started
        if not key_files:
            return {"request": received}
        download = wait_for(lambda: platform.requests_to(f"/api/attachment/{attachment_id}/edit")) - started
        wait_for(lambda: opened.exists() and opened.read_text().strip())
        launcher = float(opened.read_text().split()[0]) - started
        return {"request": received, "download": download, "opener": launcher}


def open_path_calls(executable, rounds):
    """Milliseconds of the page's open-path calls, each to a stub launcher that ends at once."""
    from harness.program import Program
    from program_session import BRIDGE_READY, ProgramSession

    with ProgramSession() as session:
        session.desktop.stub_command("xdg-open")
        target = session.desktop.documents / "opened.txt"
        target.write_text("x")
        session.program = Program(session.desktop, executable=executable)
        session.program.wait_for_output("TESK Helper started")
        driver = session.attach()
        driver.wait_for(BRIDGE_READY, message="the page never got its bridge")
        result = driver.execute_async(TIMED_OPEN_PATH, str(target), rounds)
        if "error" in result:
            raise RuntimeError(f"open-path failed: {result['error']}")
        return result["times"]


def median(values):
    return statistics.median(values) if values else float("nan")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", action="append", help="default: build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--open-path-calls", type=int, default=20)
    args = parser.parse_args()
    builds = [Path(folder).resolve() for folder in (args.build_dir or [HERE.parents[1] / "build"])]
    for folder in builds:
        if not use_program(folder):
            return 2
    from mock_platform import MockPlatform

    counter = iter(range(1, 1_000_000))
    rows = {}
    calls = {}
    with tempfile.TemporaryDirectory(prefix="cold-start-") as work, MockPlatform(api_key=API_KEY) as platform:
        key_files = stored_key_files(builds[0], Path(work))
        for run in range(args.runs):
            # Builds are told apart by their place on the command line, so one build given twice is timed twice.
            for place, build in enumerate(builds):
                executable = str(build / "tesk-helper")
                for keyed, files in (("with key", key_files), ("without key", [])):
                    attachment_id = f"cold{next(counter)}"
                    platform.set_attachment(attachment_id, os.urandom(1 << 20), filename=f"{attachment_id}.docx",
                                            content_type=DOCX)
                    result = cold_start(executable, files, platform, attachment_id)
                    rows.setdefault((place, keyed), []).append(result)
                    print(f"run {run + 1} {build} {keyed}: " +
                          ", ".join(f"{name} {seconds:.2f} s" for name, seconds in result.items()), flush=True)
                calls.setdefault(place, []).extend(open_path_calls(executable, args.open_path_calls))

    print(f"\nCold start by link, median of {args.runs} interleaved runs, seconds after exec")
    for place, build in enumerate(builds):
        with_key, without = rows[(place, "with key")], rows[(place, "without key")]
        request_with = median([r["request"] for r in with_key])
        request_without = median([r["request"] for r in without])
        print(f"  {build}")
        print(f"    link -> edit request: with key {request_with:.2f} s, without key {request_without:.2f} s, "
              f"ratio {request_with / request_without:.2f}")
        print(f"    link -> download start (with key) {median([r['download'] for r in with_key]):.2f} s, "
              f"link -> opener call {median([r['opener'] for r in with_key]):.2f} s")
    print(f"\nopener open-path call, page to answer, median of {args.open_path_calls} x {args.runs} calls")
    for place, build in enumerate(builds):
        print(f"  {build}: {median(calls[place]):.1f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
