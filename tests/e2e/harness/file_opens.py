"""Acts the moment another process opens a file: an inotify watch on the file's folder, through libc."""
import ctypes
import os
import select
import struct
import threading
from pathlib import Path

IN_OPEN = 0x20
EVENT_HEAD = struct.Struct("iIII")

_libc = ctypes.CDLL(None, use_errno=True)


class OnFirstOpen:
    """Runs `action` in a thread of its own as soon as `path` is opened, at most once.

    Only real opens count: presence tests and opens of the folder itself report no open of the file.
    Used as a context manager; `wait` tells whether the open came.
    """

    def __init__(self, path, action):
        self.path = Path(path)
        self.action = action
        self.opened = threading.Event()
        self._stop = threading.Event()
        self._fd = _libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1 failed")
        if _libc.inotify_add_watch(self._fd, bytes(self.path.parent), IN_OPEN) < 0:
            os.close(self._fd)
            raise OSError(ctypes.get_errno(), f"cannot watch {self.path.parent}")
        self._thread = threading.Thread(target=self._watch, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        os.close(self._fd)

    def wait(self, timeout):
        return self.opened.wait(timeout)

    def _watch(self):
        name = os.fsencode(self.path.name)
        while not self._stop.is_set():
            if not select.select([self._fd], [], [], 0.05)[0]:
                continue
            data = os.read(self._fd, 65536)
            offset = 0
            while offset < len(data):
                _, mask, _, length = EVENT_HEAD.unpack_from(data, offset)
                entry = data[offset + EVENT_HEAD.size:offset + EVENT_HEAD.size + length].rstrip(b"\0")
                offset += EVENT_HEAD.size + length
                if mask & IN_OPEN and entry == name:
                    self.action()
                    self.opened.set()
                    return
