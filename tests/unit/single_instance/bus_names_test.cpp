/*
 * Checks how the D-Bus name, object path and session bus address are derived, using a map in place
 * of the real environment.
 */
#include "services/single_instance/bus_names.h"

#include <map>

#include <gtest/gtest.h>

namespace {

TEST(BusNamesTest, NameAndObjectPathFollowFromTheApplicationIdentifier) {
  const auto names = single_instance::BusNames::for_application("com.tesk-helper.editor");
  EXPECT_EQ(names.name, "com.tesk-helper.editor.SingleInstance");
  // Object path elements allow no hyphen, so it becomes an underscore here, while the bus name
  // keeps it.
  EXPECT_EQ(names.object_path, "/com/tesk_helper/editor/SingleInstance");
}

struct AddressCase {
  std::map<std::string, std::string, std::less<>> environment;
  const char* expected;
};

TEST(BusNamesTest, SessionBusAddressComesFromTheEnvironmentOrTheRuntimeFolder) {
  // In order of precedence: the explicit address wins over the runtime folder, a space in the
  // folder is escaped as %20, and with neither variable the user id 1000 gives the path.
  const AddressCase cases[] = {
      {{{"DBUS_SESSION_BUS_ADDRESS", "unix:abstract=x"}, {"XDG_RUNTIME_DIR", "/r"}}, "unix:abstract=x"},
      {{{"XDG_RUNTIME_DIR", "/run/user/7"}}, "unix:path=/run/user/7/bus"},
      {{{"XDG_RUNTIME_DIR", "/tmp/a b"}}, "unix:path=/tmp/a%20b/bus"},
      {{}, "unix:path=/run/user/1000/bus"},
  };
  for (const auto& [environment, expected] : cases) {
    const auto lookup = [&](std::string_view name) -> std::optional<std::string> {
      const auto found = environment.find(name);
      if (found == environment.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(single_instance::session_bus_address(lookup, 1000), expected);
  }
}

}  // namespace
