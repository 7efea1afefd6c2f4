#!/usr/bin/env python3
"""Times a 100 MiB file sent back through the page's `uploadAttachment` (a multipart PUT through the
fetch service), next to `curl -T` of a file of the same size to the same local mock platform in the
same run, and prints the web process's peak memory during the page's upload.

    cmake --build BUILD --target tesk-helper
    python3 bench/network/fetch_upload_bench.py --build-dir BUILD [--mib 100] [--runs 3]

The page's upload code is bundled from web/src with the page's own Vite set-up and run in the
page through WebDriver. Prints the best wall time of each, their ratio and the memory figures.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from program_location import use_program  # noqa: E402
from harness.process_info import status_kib, web_process_of  # noqa: E402
API_KEY = "test-key"

BUNDLE = """
import { build } from 'vite'
const [entry, outDir] = process.argv.slice(1)
await build({
  configFile: 'vite.config.ts', logLevel: 'error',
  build: { outDir, emptyOutDir: true, minify: false,
           lib: { entry, formats: ['iife'], name: 'benchUpload', fileName: () => 'bench-upload.js' } },
})
"""

FILL = """
const [size] = arguments;
const data = new Uint8Array(size);
for (let at = 0; at < size; at += 65536) crypto.getRandomValues(data.subarray(at, at + 65536));
window.__benchData = data;
return data.length;
"""

PAGE_UPLOAD = """
const [host, key] = arguments;
const started = performance.now();
window.__benchUpload(host, key, 'bench', window.__benchData, 'bench.bin', 'application/octet-stream')
  .then(() => done({ms: performance.now() - started}), (error) => done({error: String(error && error.message || error)}));
"""


def page_bundle(work):
    subprocess.run(["node", "--input-type=module", "-e", BUNDLE, "--", str(HERE / "page_upload_entry.ts"), work],
                   cwd=ROOT / "web", check=True, timeout=300)
    return (Path(work) / "bench-upload.js").read_text()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=str(ROOT / "build"))
    parser.add_argument("--mib", type=int, default=100)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    if not use_program(args.build_dir):
        return 2
    from program_session import ProgramSession  # noqa: E402
    from mock_platform import MockPlatform  # noqa: E402

    size = args.mib << 20
    with tempfile.TemporaryDirectory(prefix="upload-bench-") as work, ProgramSession() as session, \
            MockPlatform(api_key=API_KEY) as platform:
        bundle = page_bundle(work)
        # Both uploads get the same plain answer, so the mock's own work is alike for both.
        platform.program("/api/attachment/bench/replace", method="PUT", status=200, body=b"{}")
        platform.program("/bench/curl", method="PUT", status=200, body=b"{}")
        driver = session.launch_with_bridge("the page never got its bridge")
        driver.execute(bundle)
        web_process = web_process_of(session.program.process.pid)
        driver.execute(FILL, size)
        source = Path(work) / "upload.bin"
        source.write_bytes(os.urandom(size))

        page_times, curl_times, peaks = [], [], []
        for _ in range(args.runs):
            before = status_kib(web_process, "VmRSS") / 1024
            (Path("/proc") / str(web_process) / "clear_refs").write_text("5")  # resets the peak to now
            platform.clear_requests()
            result = driver.execute_async(PAGE_UPLOAD, platform.host_text, API_KEY)
            if "error" in result:
                print(f"page upload failed: {result['error']}", file=sys.stderr)
                return 1
            sent = platform.requests_to("/api/attachment/bench/replace")
            if len(sent) != 1 or len(sent[0].body) < size:
                print("the page's upload did not arrive whole", file=sys.stderr)
                return 1
            page_times.append(result["ms"] / 1000)
            peaks.append((before, status_kib(web_process, "VmHWM") / 1024))

            platform.clear_requests()
            start = time.perf_counter()
            subprocess.run(["curl", "-sS", "--noproxy", "*", "-o", os.devnull, "-T", str(source),
                            platform.url + "/bench/curl"], check=True, timeout=600)
            curl_times.append(time.perf_counter() - start)
            if len(platform.requests_to("/bench/curl")[0].body) != size:
                print("curl's upload did not arrive whole", file=sys.stderr)
                return 1

        page, curl = min(page_times), min(curl_times)
        before, peak = max(peaks, key=lambda pair: pair[1] - pair[0])
        print(f"{args.mib} MiB upload, best of {args.runs} runs, local mock platform")
        print(f"  uploadAttachment from the page: {page:7.3f} s  {args.mib / page:8.1f} MiB/s")
        print(f"  curl -T:                        {curl:7.3f} s  {args.mib / curl:8.1f} MiB/s")
        print(f"  ratio page / curl:              {page / curl:7.2f}")
        print(f"  web process: {before:7.1f} MiB resident before, peak {peak:7.1f} MiB during the upload "
              f"(+{peak - before:.1f} MiB, the file itself held in the page: {args.mib} MiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
