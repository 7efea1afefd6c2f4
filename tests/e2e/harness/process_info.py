"""The program's processes as /proc shows them, for the tests and the benchmarks: the tree it started
and the memory each one uses."""
from pathlib import Path

PROC = Path("/proc")


def process_tree(root):
    """`root` and every process it started, directly or not."""
    children = {}
    for stat in PROC.glob("[0-9]*/stat"):
        try:
            text = stat.read_text()
        except OSError:
            continue
        # The command name may hold spaces; the fields after its closing bracket are fixed.
        fields = text[text.rindex(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(stat.parent.name))
    found, pending = [], [root]
    while pending:
        pid = pending.pop()
        found.append(pid)
        pending.extend(children.get(pid, []))
    return found


def command_name(pid):
    """The process's command name; empty once it has ended."""
    try:
        return (PROC / str(pid) / "comm").read_text().strip()
    except OSError:
        return ""


def web_processes_of(pid):
    """The WebKit web processes the program `pid` started (one that ended may linger until it is reaped)."""
    return [process for process in process_tree(pid)[1:] if command_name(process).startswith("WebKitWebProces")]


def web_process_of(pid):
    """The WebKit web process the program `pid` started."""
    for process in web_processes_of(pid):
        return process
    raise RuntimeError("no web process under the program")


def status_kib(pid, field):
    """A figure of /proc/PID/status in KiB (VmRSS, VmHWM…); 0 once the process has ended."""
    try:
        lines = (PROC / str(pid) / "status").read_text().splitlines()
    except OSError:
        return 0
    for line in lines:
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def pss_kib(pid):
    """Proportional set size: shared pages split among their users, so the figures of a tree add up fairly."""
    try:
        lines = (PROC / str(pid) / "smaps_rollup").read_text().splitlines()
    except OSError:
        return 0
    for line in lines:
        if line.startswith("Pss:"):
            return int(line.split()[1])
    return 0
