"""Reads and pokes top-level X windows the way a window manager would."""
from Xlib import X, display, protocol

from .program import wait_until


class X11:
    def __init__(self, display_name):
        self.display = display.Display(display_name)
        self.root = self.display.screen().root

    def _windows(self, window=None):
        window = window or self.root
        for child in window.query_tree().children:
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
