#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace single_instance {

inline constexpr const char* kInterface = "org.SingleInstance.DBus";
inline constexpr const char* kMethod = "ExecuteCallback";

// The well-known name the running instance owns, and the path of its object.
struct BusNames {
  std::string name;  // the application identifier and ".SingleInstance"
  std::string object_path;

  static BusNames for_application(std::string_view identifier);
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in the runtime folder (XDG_RUNTIME_DIR, else
// /run/user/<uid>). Deliberately no autolaunch: without a bus every launch runs on its own.
std::string session_bus_address(const EnvironmentLookup& environment, unsigned effective_uid);

}  // namespace single_instance
