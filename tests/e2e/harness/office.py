"""A stand-in office application: the desktop's `xdg-open` on PATH.

Opening a file puts `.~lock.<name>#` beside it, as LibreOffice does, and keeps it there until the
test releases the document (`close`), or for `hold_seconds` when given; on release it first writes
the edited content the test gave, then removes the lock file. A document it holds already is not
taken twice. Every call is recorded, once it has been handled.
"""
import subprocess
import time
from pathlib import Path

STUB = """#!/bin/sh
# Recorded once the open is handled, so a test that saw it may let the document go at once.
trap 'echo "$1" >> "{calls}"' EXIT
doc="$1"
case "$doc" in *://*) exit 0 ;; esac
[ -f "$doc" ] || exit 0
name=$(basename "$doc")
lock="$(dirname "$doc")/.~lock.$name#"
# A document it holds already is only brought to the front, as a second open of it in LibreOffice is.
[ -e "$lock" ] && exit 0
echo "stub-office,$$" > "$lock"
(
  tenths=0
  while [ ! -e "{control}/$name.close" ] && [ "$tenths" -lt {hold_tenths} ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  if [ -e "{control}/$name.edit" ]; then cat "{control}/$name.edit" > "$doc"; fi
  rm -f "$lock" "{control}/$name.close" "{control}/$name.edit"
) </dev/null >/dev/null 2>&1 &
exit 0
"""

# Without a test to release it, a document is let go after this long, so no stub outlives its test.
LONGEST_HOLD_SECONDS = 120


class OfficeApp:
    def __init__(self, desktop, hold_seconds=None):
        self.calls_path = desktop.root / "xdg-open.calls"
        self.control = desktop.root / "office"
        self.control.mkdir(exist_ok=True)
        hold = LONGEST_HOLD_SECONDS if hold_seconds is None else hold_seconds
        self.stub = desktop.bin_dir / "xdg-open"
        self.stub.write_text(STUB.format(calls=self.calls_path, control=self.control, hold_tenths=int(hold * 10)))
        self.stub.chmod(0o755)

    @property
    def opened(self):
        return self.calls_path.read_text().splitlines() if self.calls_path.exists() else []

    def hold(self, document):
        """Opens the document as the desktop would, outside the program: the editor holds it from now on."""
        subprocess.run([str(self.stub), str(document)], check=True)

    @staticmethod
    def lock_file(document):
        document = Path(document)
        return document.parent / f".~lock.{document.name}#"

    def close(self, document, edited=None):
        """Lets the document go, after writing `edited` into it when given; waits for the lock file to go."""
        name = Path(document).name
        if edited is not None:
            (self.control / f"{name}.edit").write_bytes(edited)
        (self.control / f"{name}.close").touch()
        deadline = time.monotonic() + 10
        while self.lock_file(document).exists():
            if time.monotonic() > deadline:
                raise TimeoutError(f"the office stand-in never let go of {document}")
            time.sleep(0.05)
