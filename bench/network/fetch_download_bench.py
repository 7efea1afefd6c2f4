#!/usr/bin/env python3
"""Times a 100 MiB attachment downloaded from the page through the fetch service, next to
`curl -o` of the same URL from the same local mock platform in the same run.

    cmake --build BUILD --target tesk-helper
    python3 bench/network/fetch_download_bench.py --build-dir BUILD [--mib 100] [--runs 3]

The page side runs fetch, send and read-body until the end marker, and joins the chunks into one
buffer, as the API client's download does. Prints the best wall time of each and their ratio.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from program_location import use_program  # noqa: E402

PAGE_DOWNLOAD = """
const [url] = arguments;
const bridge = window.__HELPER_BRIDGE__;
(async () => {
  const started = performance.now();
  const rid = await bridge.invoke("fetch|fetch", {clientConfig: {method: "GET", url, headers: [], data: null}});
  const head = await bridge.invoke("fetch|send", {rid});
  const chunks = [];
  let total = 0;
  let calls = 0;
  for (;;) {
    const chunk = new Uint8Array(await bridge.invoke("fetch|read-body", {rid: head.rid}));
    calls += 1;
    if (chunk[chunk.length - 1] === 1) break;
    chunks.push(chunk.subarray(0, chunk.length - 1));
    total += chunk.length - 1;
  }
  const whole = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) { whole.set(chunk, offset); offset += chunk.length; }
  return {status: head.status, bytes: whole.length, calls, ms: performance.now() - started};
})().then(done, (error) => done({error: String(error)}));
"""


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--mib", type=int, default=100)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    if not use_program(args.build_dir):
        return 2
    from program_session import ProgramSession  # noqa: E402
    from mock_platform import MockPlatform  # noqa: E402

    size = args.mib << 20
    with ProgramSession() as session:
        with MockPlatform() as platform:
            platform.program("/api/attachment/bench/edit", status=200, body=os.urandom(size),
                             headers={"Content-Type": "application/octet-stream"})
            url = platform.url + "/api/attachment/bench/edit"
            driver = session.launch_with_bridge("the page never got its bridge")

            page_times, curl_times, calls = [], [], 0
            with tempfile.TemporaryDirectory(prefix="fetch-bench-") as work:
                for _ in range(args.runs):
                    result = driver.execute_async(PAGE_DOWNLOAD, url)
                    if "error" in result or result["bytes"] != size:
                        print(f"page download failed: {result}", file=sys.stderr)
                        return 1
                    page_times.append(result["ms"] / 1000)
                    calls = result["calls"]

                    target = os.path.join(work, "attachment.bin")
                    start = time.perf_counter()
                    subprocess.run(["curl", "-sS", "--noproxy", "*", "-o", target, url], check=True, timeout=600)
                    curl_times.append(time.perf_counter() - start)
                    if os.path.getsize(target) != size:
                        print("curl download has the wrong size", file=sys.stderr)
                        return 1

            page, curl = min(page_times), min(curl_times)
            print(f"{args.mib} MiB attachment, best of {args.runs} runs, local mock platform")
            print(f"  fetch service from the page: {page:7.3f} s  {args.mib / page:8.1f} MiB/s  ({calls} read-body calls)")
            print(f"  curl -o:                     {curl:7.3f} s  {args.mib / curl:8.1f} MiB/s")
            print(f"  ratio page / curl:           {page / curl:7.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
