"""Reads and pokes top-level X windows the way a window manager would."""
import struct
import zlib

from Xlib import X, XK, display, error, protocol
from Xlib.ext import xtest

from .program import wait_until


class X11:
    def __init__(self, display_name):
        self.display = display.Display(display_name)
        self.root = self.display.screen().root

    def _windows(self, window=None):
        window = window or self.root
        try:
            children = window.query_tree().children
        except error.BadWindow:  # gone while we walk the tree
            return
        for child in children:
            yield child
            yield from self._windows(child)

    def find_window(self, title, timeout=20):
        def lookup():
            for window in self._windows():
                try:
                    if window.get_wm_name() == title:
                        return window
                except Exception:  # windows may vanish while we walk the tree
                    continue
            return None
        return wait_until(lookup, timeout, f"no window titled {title!r}")

    def geometry(self, window):
        g = window.get_geometry()
        return g.width, g.height

    def is_viewable(self, window):
        return window.get_attributes().map_state == X.IsViewable

    def min_size(self, window):
        hints = window.get_wm_normal_hints()
        return hints.min_width, hints.min_height

    def request_close(self, window):
        """Sends WM_DELETE_WINDOW, as a window manager does when the user clicks the close button."""
        protocols = self.display.intern_atom("WM_PROTOCOLS")
        delete = self.display.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.display.flush()

    def is_closed(self, window):
        try:
            return not self.is_viewable(window)
        except error.BadWindow:  # destroyed
            return True

    def press(self, window, key):
        """Gives `window` the keyboard and types one key, as a user at the keyboard would."""
        wait_until(lambda: self.is_viewable(window), 10, "window never mapped")
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.display.sync()
        keycode = self.display.keysym_to_keycode(XK.string_to_keysym(key))
        xtest.fake_input(self.display, X.KeyPress, keycode)
        xtest.fake_input(self.display, X.KeyRelease, keycode)
        self.display.sync()

    def click(self, window, x, y):
        """Moves the pointer to (x, y) inside `window` and clicks the primary button there, as a user would."""
        wait_until(lambda: self.is_viewable(window), 10, "window never mapped")
        at = self.root.translate_coords(window, x, y)
        xtest.fake_input(self.display, X.MotionNotify, x=at.x, y=at.y)
        self.display.sync()
        xtest.fake_input(self.display, X.ButtonPress, 1)
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()

    def screenshot(self, window, path):
        """Writes what `window` shows as a PNG file, read from the X server as a user's screen shows it."""
        width, height = self.geometry(window)
        image = window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
        # 32-bit pixels in the server's byte order, blue first; PNG wants red, green, blue per row.
        pixels = image.data
        rows = b"".join(
            b"\0" + bytes(channel for x in range(width)
                          for channel in pixels[(y * width + x) * 4:(y * width + x) * 4 + 3][::-1])
            for y in range(height))

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

        header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
        path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
                         + chunk(b"IEND", b""))
        return path
