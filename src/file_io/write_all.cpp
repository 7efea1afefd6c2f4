/*
 * Loops over write, moving past the bytes each call took, so 10 bytes may go out as 6 and then 4.
 */
#include "file_io/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace file_io {

int write_all(int fd, const void* data, std::size_t size) {
  const auto* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd, next, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    next += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

}  // namespace file_io
