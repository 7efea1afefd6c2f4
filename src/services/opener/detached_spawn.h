#pragma once

#include <expected>
#include <string>

#include "launchers.h"

namespace opener {

// Starts the program found on PATH without copying the shell's memory (posix_spawn, not fork),
// with standard input from /dev/null and no descriptor but the standard three. It is never
// waited for by the caller; a thread of its own reaps it when it ends, so it never stays a
// zombie. Fails with the reason it could not be started (for example, not installed).
std::expected<void, std::string> spawn_detached(const CommandLine& command_line);

}  // namespace opener
