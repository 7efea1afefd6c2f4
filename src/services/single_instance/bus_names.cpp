/*
 * Derives the D-Bus name and object path from the application identifier, and builds the session
 * bus address from the environment, which it reads only through the lookup passed in.
 */
#include "bus_names.h"

#include <gio/gio.h>

#include <algorithm>

namespace single_instance {

BusNames BusNames::for_application(std::string_view identifier) {
  BusNames names;
  names.name = std::string(identifier) + ".SingleInstance";
  std::string path = names.name;
  // Object paths allow neither dots nor hyphens: "com.example.my-app" keeps its hyphen in the name
  // but gets the path "/com/example/my_app/SingleInstance".
  std::ranges::replace(path, '.', '/');
  std::ranges::replace(path, '-', '_');
  names.object_path = path.starts_with('/') ? path : "/" + path;
  return names;
}

std::string session_bus_address(const EnvironmentLookup& environment, unsigned effective_uid) {
  if (auto address = environment("DBUS_SESSION_BUS_ADDRESS")) return *address;
  auto runtime = environment("XDG_RUNTIME_DIR").value_or("/run/user/" + std::to_string(effective_uid));
  gchar* escaped = g_dbus_address_escape_value((runtime + "/bus").c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

}  // namespace single_instance
