#!/usr/bin/env python3
"""Times download_and_extract_zip on a large record archive served by the mock platform,
next to `curl -o` + `unzip` and `curl | bsdtar -x` on the same archive in the same run.

    cmake --build BUILD --target zip_download_bench
    python3 bench/network/zip_download_bench.py --build-dir BUILD [--files 2000] [--mib 200] [--runs 3]

Prints the best wall time of each tool and the ratio to the fastest reference.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "mock_platform"))
from mock_platform import MockPlatform  # noqa: E402
from zip_builder import ZipEntry  # noqa: E402

KEY = "bench-key"
HEADERS = [f"Authorization: Bearer {KEY}", "x-tesk-app-id: tesk-helper", "x-tesk-app-version: 2.0.0"]


def make_entries(files: int, total_bytes: int) -> list[ZipEntry]:
    """Half random, half repetitive bytes per file, so deflate has real work in both directions."""
    size = total_bytes // files
    pattern = (b"TESK record attachment line of text, repeated. " * (size // 48 + 1))[: size - size // 2]
    return [ZipEntry(f"folder-{i % 50:02d}/file-{i:05d}.bin", os.urandom(size // 2) + pattern)
            for i in range(files)]


def timed(command, shell=False) -> float:
    start = time.perf_counter()
    subprocess.run(command, shell=shell, check=True, timeout=600, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--mib", type=int, default=200)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    driver = os.path.join(args.build_dir, "bench", "network", "zip_download_bench")
    if not os.access(driver, os.X_OK):
        print(f"missing {driver}: build the target zip_download_bench first", file=sys.stderr)
        return 2

    work = tempfile.mkdtemp(prefix="zip-bench-")
    try:
        with MockPlatform(api_key=KEY) as platform:
            print(f"building {args.files} files / {args.mib} MiB ...", flush=True)
            archive = platform.set_zip("valuation", "BENCH", make_entries(args.files, args.mib << 20))
            url = platform.url + "/api/attachment/helper-zip/valuation/BENCH"
            print(f"archive: {len(archive) / (1 << 20):.1f} MiB compressed", flush=True)
            header_args = " ".join(f"-H '{h}'" for h in HEADERS)

            tools = {"download_and_extract_zip": lambda dest: timed([driver, url, KEY, dest])}
            if shutil.which("curl") and shutil.which("unzip"):
                tools["curl -o + unzip"] = lambda dest: timed(
                    f"curl -sf {header_args} -o {dest}.zip '{url}' && unzip -q -o {dest}.zip -d {dest}", shell=True)
            if shutil.which("curl") and shutil.which("bsdtar"):
                tools["curl | bsdtar -x"] = lambda dest: timed(
                    f"mkdir -p {dest} && curl -sf {header_args} '{url}' | bsdtar -xf - -C {dest}", shell=True)

            best = {}
            for run in range(args.runs):
                for name, tool in tools.items():
                    dest = os.path.join(work, f"{run}-{len(best)}-{abs(hash(name))}")
                    seconds = tool(dest)
                    best[name] = min(best.get(name, seconds), seconds)
                    shutil.rmtree(dest, ignore_errors=True)
                    if os.path.exists(dest + ".zip"):
                        os.remove(dest + ".zip")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    references = [seconds for name, seconds in best.items() if name != "download_and_extract_zip"]
    fastest = min(references) if references else None
    for name, seconds in best.items():
        ratio = f"  ({seconds / fastest:.2f}x the fastest reference)" if fastest else ""
        print(f"{name:26s} {seconds:7.3f} s{ratio}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
