"""A stand-in for the desktop's tray: a StatusNotifierWatcher on the test session bus, and a client
that reads a registered tray icon and clicks its menu items the way a panel would."""
import threading
import time

from gi.repository import Gio, GLib

from .program import wait_until

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
DEFAULT_ITEM_PATH = "/StatusNotifierItem"
CALL_TIMEOUT_MS = 5000

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def _connect(bus_address):
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    return Gio.DBusConnection.new_for_address_sync(bus_address, flags, None, None)


class TrayItem:
    """One registered tray icon, addressed by its bus name and object path."""

    def __init__(self, connection, bus_name, object_path):
        self._connection = connection
        self.bus_name = bus_name
        self.object_path = object_path

    def _call(self, path, interface, method, parameters, reply_type):
        reply = self._connection.call_sync(self.bus_name, path, interface, method, parameters,
                                           GLib.VariantType(reply_type) if reply_type else None,
                                           Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
        return reply.unpack() if reply is not None else None

    def properties(self):
        (values,) = self._call(self.object_path, "org.freedesktop.DBus.Properties", "GetAll",
                               GLib.Variant("(s)", (ITEM_INTERFACE,)), "(a{sv})")
        return values

    @property
    def menu_path(self):
        return self.properties()["Menu"]

    def menu_layout(self):
        """The menu's top-level items as dicts of their properties, each with its numeric `id`."""
        revision, (root_id, root_props, children) = self._call(
            self.menu_path, MENU_INTERFACE, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        items = []
        for child_id, props, _grandchildren in children:
            items.append({"id": child_id, **props})
        return items

    def click(self, label):
        """Sends the panel's click on the visible menu item with this label."""
        matches = [item for item in self.menu_layout()
                   if item.get("label") == label and item.get("visible", True)]
        if len(matches) != 1:
            raise AssertionError(f"expected one menu item labelled {label!r}, got {self.menu_layout()!r}")
        self._call(self.menu_path, MENU_INTERFACE, "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
        self._call(self.menu_path, MENU_INTERFACE, "Event",
                   GLib.Variant("(isvu)", (matches[0]["id"], "clicked", GLib.Variant("i", 0),
                                           int(time.time()) & 0xFFFFFFFF)), None)


class TrayHost:
    """Owns the watcher name on the bus and records every item that registers with it.

    The watcher answers on its own thread, which runs a GLib main loop, so tests stay free to block.
    """

    def __init__(self, bus_address):
        self._bus_address = bus_address
        self._lock = threading.Lock()
        self._items = []  # "bus-name/object/path" entries, as the watcher property lists them
        self._ready = threading.Event()
        self._failure = None
        self._loop = None
        self._context = None
        self._thread = None
        self._client = None

    # --- life cycle ----------------------------------------------------------------------------
    def start(self):
        self._thread = threading.Thread(target=self._run, name="tray-host", daemon=True)
        self._thread.start()
        if not self._ready.wait(timeout=10):
            raise TimeoutError("the tray host did not start")
        if self._failure:
            raise RuntimeError(f"the tray host did not start: {self._failure}")
        self._client = _connect(self._bus_address)
        return self

    def stop(self):
        if self._loop is not None:
            self._context.invoke_full(GLib.PRIORITY_DEFAULT, lambda: self._loop.quit() and False)
        if self._thread is not None:
            self._thread.join(timeout=5)
        if self._client is not None:
            self._client.close_sync(None)

    def _run(self):
        self._context = GLib.MainContext.new()
        self._context.push_thread_default()
        try:
            # Method calls are dispatched to the context that is thread-default at registration.
            self._connection = _connect(self._bus_address)
            interface = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
            self._connection.register_object(WATCHER_PATH, interface, self._on_method_call, self._on_get_property,
                                             None)
            (reply,) = self._connection.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                GLib.Variant("(su)", (WATCHER_NAME, 4)),  # DBUS_NAME_FLAG_DO_NOT_QUEUE
                GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None).unpack()
            if reply != 1:
                raise RuntimeError(f"could not own {WATCHER_NAME} (reply {reply})")
            self._loop = GLib.MainLoop.new(self._context, False)
        except Exception as error:  # reported to start()
            self._failure = error
            self._ready.set()
            self._context.pop_thread_default()
            return
        self._ready.set()
        self._loop.run()
        self._connection.close_sync(None)
        self._context.pop_thread_default()

    # --- watcher -------------------------------------------------------------------------------
    def _on_method_call(self, connection, sender, object_path, interface_name, method_name, parameters, invocation):
        if method_name == "RegisterStatusNotifierItem":
            (service,) = parameters.unpack()
            # Items pass either their object path (the sender is the bus name) or a bus name.
            entry = sender + service if service.startswith("/") else service + DEFAULT_ITEM_PATH
            with self._lock:
                if entry not in self._items:
                    self._items.append(entry)
            connection.emit_signal(None, WATCHER_PATH, WATCHER_NAME, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (entry,)))
        invocation.return_value(None)

    def _on_get_property(self, connection, sender, object_path, interface_name, property_name):
        if property_name == "RegisteredStatusNotifierItems":
            with self._lock:
                return GLib.Variant("as", list(self._items))
        if property_name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if property_name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    # --- for tests -----------------------------------------------------------------------------
    @property
    def registered(self):
        with self._lock:
            return list(self._items)

    def wait_for_item(self, timeout=20):
        """The first tray icon that registered, once one has."""
        entry = wait_until(lambda: self.registered[:1], timeout, "no tray icon registered with the watcher")[0]
        slash = entry.index("/")
        return TrayItem(self._client, entry[:slash], entry[slash:])
