/*
 * Passes this process's arguments and working folder to the owner of the given name in one
 * blocking D-Bus call. Both are made fit for D-Bus first: bad bytes in an argument are replaced,
 * while an unusable folder becomes an empty string. The connection is opened for this call alone
 * and released after it.
 */
#include "hand_over.h"

#include <gio/gio.h>

#include <filesystem>
#include <vector>

#include "command_line/command_line.h"

namespace single_instance {

namespace {

// D-Bus texts must be UTF-8: a stray byte is replaced rather than dropping the whole call.
std::string valid_utf8(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string copy(valid);
  g_free(valid);
  return copy;
}

std::string working_folder() {
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).string();
  // Replacing bytes in a path would name a different folder, so one that is not UTF-8 is sent as
  // empty.
  if (error || !g_utf8_validate(folder.data(), static_cast<gssize>(folder.size()), nullptr)) return "";
  return folder;
}

}  // namespace

void hand_over(const std::string& bus_address, const BusNames& names) {
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(bus_address.c_str(), flags, nullptr, nullptr, nullptr);
  if (!connection) return;
  std::vector<std::string> arguments;
  for (const auto& argument : command_line::of_this_process()) arguments.push_back(valid_utf8(argument));
  std::vector<const char*> argv;
  // These pointers stay good because `arguments` no longer grows; "^as" needs the closing null.
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const std::string cwd = working_folder();
  GVariant* reply = g_dbus_connection_call_sync(connection, names.name.c_str(), names.object_path.c_str(), kInterface,
                                                kMethod, g_variant_new("(^ass)", argv.data(), cwd.c_str()), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  g_object_unref(connection);
}

}  // namespace single_instance
