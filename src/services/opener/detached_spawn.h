#pragma once

#include <expected>
#include <string>

#include "launchers.h"

namespace opener {

// Starts the program found on PATH as a grandchild, so it is never left as a zombie and never
// waited for; fails with GLib's text when it cannot be started (for example, not installed).
std::expected<void, std::string> spawn_detached(const CommandLine& command_line);

}  // namespace opener
