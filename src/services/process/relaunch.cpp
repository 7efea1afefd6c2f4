#include "relaunch.h"

#include <glib.h>

#include <memory>
#include <vector>

namespace process {

std::expected<void, std::string> start_again(const LaunchRecord& launch) {
  std::vector<gchar*> argv;
  std::string program = launch.executable.string();
  argv.push_back(program.data());
  std::vector<std::string> arguments = launch.arguments;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  // The old process ends right after this; the new one is reparented, so nobody needs to reap it.
  // GLib closes every descriptor above the standard three in the child.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    std::string text = error->message;
    g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace process
