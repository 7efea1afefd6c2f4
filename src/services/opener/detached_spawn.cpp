#include "detached_spawn.h"

#include <glib.h>

namespace opener {

std::expected<void, std::string> spawn_detached(const CommandLine& command_line) {
  if (command_line.empty()) return std::unexpected("empty command line");
  std::vector<char*> argv;
  for (const auto& argument : command_line) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib forks twice; the launcher is reparented and reaped by init.
  const gboolean started =
      g_spawn_async(nullptr, argv.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL),
                    nullptr, nullptr, nullptr, &error);
  if (started) return {};
  std::string reason = error ? error->message : "unknown error";
  g_clear_error(&error);
  return std::unexpected(reason);
}

}  // namespace opener
