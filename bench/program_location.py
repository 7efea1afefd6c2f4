"""Where the benchmarks find the built program, and the test harness and mock platform they drive it with."""
import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
# The harness's helpers that read no setting (such as harness.process_info) may be imported at once.
sys.path.insert(0, str(ROOT / "tests" / "e2e"))


def use_program(build_dir) -> bool:
    """Points the harness at BUILD_DIR/tesk-helper and makes the bench, harness and mock platform importable.

    Says what is missing and answers False when the program is not built."""
    executable = (Path(build_dir) / "tesk-helper").resolve()
    if not os.access(executable, os.X_OK):
        print(f"missing {executable}: build the target tesk-helper first", file=sys.stderr)
        return False
    os.environ["TESK_HELPER_BIN"] = str(executable)  # read by the harness when it is imported
    for folder in ("bench", "tests/mock_platform", "tests/e2e"):
        sys.path.insert(0, str(ROOT / folder))
    return True
