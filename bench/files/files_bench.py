#!/usr/bin/env python3
"""Write-file then read-file of a 100 MiB file from the page, against `cp` of the same file on the
same disk in the same run, with the longest the page's event loop waited for a turn during the read. Run from anywhere; the program comes from TESK_HELPER_BIN (default
build/tesk-helper)."""
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from program_session import ProgramSession  # noqa: E402

SIZE = 100 * 1024 * 1024
ROUNDS = 3

PAGE_ROUND = """
const [path, size] = arguments;
const bridge = window.__HELPER_BRIDGE__;
const data = window.__benchData || (window.__benchData = (() => {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 131 + 7) & 255;
  return bytes;
})());
const started = performance.now();
bridge.invoke('file|write-file', data, {headers: {path: encodeURIComponent(path), options: '{}'}})
  .then(() => {
    const written = performance.now();
    // The longest the page's event loop goes without a turn while the read is under way.
    let reading = true, last = written, stall = 0;
    const tick = () => {
      const now = performance.now();
      stall = Math.max(stall, now - last);
      last = now;
      if (reading) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    return bridge.invoke('file|read-file', {path}).then(buffer => {
      const read = performance.now();
      reading = false;
      done({write: written - started, read: read - written, stall, length: buffer.byteLength});
    });
  })
  .catch(error => done({error: String(error)}));
"""


def mib_per_s(seconds):
    return SIZE / (1024 * 1024) / seconds


def main():
    with ProgramSession() as session:
        driver = session.launch_with_bridge("the bridge never appeared")
        folder = session.desktop.documents / "bench"
        folder.mkdir()
        target = folder / "big.bin"
        copy = folder / "copy.bin"
        print(f"file size: {SIZE // (1024 * 1024)} MiB, {ROUNDS} rounds, folder {folder}")
        for round_number in range(1, ROUNDS + 1):
            result = driver.execute_async(PAGE_ROUND, str(target), SIZE)
            if "error" in result:
                raise SystemExit("page round failed: " + result["error"])
            assert result["length"] == SIZE and target.stat().st_size == SIZE
            started = time.perf_counter()
            subprocess.run(["cp", str(target), str(copy)], check=True)
            cp_seconds = time.perf_counter() - started
            write_s, read_s = result["write"] / 1000, result["read"] / 1000
            print(f"round {round_number}: page write-file {write_s * 1000:8.1f} ms ({mib_per_s(write_s):7.1f} MiB/s)  "
                  f"page read-file {read_s * 1000:8.1f} ms ({mib_per_s(read_s):7.1f} MiB/s)  "
                  f"cp {cp_seconds * 1000:8.1f} ms ({mib_per_s(cp_seconds):7.1f} MiB/s)  "
                  f"longest page stall during read-file {result['stall']:6.1f} ms")
            copy.unlink()


if __name__ == "__main__":
    main()
