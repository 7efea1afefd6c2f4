#pragma once

#include <string>

namespace helper::commands {

// The operating system's text for an errno value, e.g. "No space left on device".
std::string os_error_text(int error);

}  // namespace helper::commands
