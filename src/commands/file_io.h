#pragma once

#include <cstddef>
#include <string>

namespace helper::commands {

// Writes the whole buffer, retrying short writes and interruptions; false leaves errno set.
bool write_all(int fd, const char* data, std::size_t length);

// The operating system's text for an errno value, e.g. "No space left on device".
std::string os_error_text(int error);

}  // namespace helper::commands
