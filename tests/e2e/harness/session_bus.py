"""Asks a Desktop's session bus about names and calls methods on it, as another program would."""
import re
import subprocess


def gdbus(desktop, *args, timeout=30):
    return subprocess.run(["gdbus", *args], env=desktop.env, capture_output=True, text=True, timeout=timeout)


def name_owner_pid(desktop, name):
    """The process id of the name's owner, or None while nobody owns it."""
    answer = gdbus(desktop, "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                   "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
    found = re.fullmatch(r"\(uint32 (\d+),\)\s*", answer.stdout)
    return int(found.group(1)) if found else None
