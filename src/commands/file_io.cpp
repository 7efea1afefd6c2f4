#include "commands/file_io.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace helper::commands {

bool write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

std::string os_error_text(int error) { return std::error_code(error, std::system_category()).message(); }

}  // namespace helper::commands
