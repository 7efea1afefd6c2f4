#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>

namespace memory {

// Makes the in-memory file `fd` (new or reused) hold exactly `bytes`; false, with errno set, when
// it cannot.
inline bool fill_memory_file(int fd, std::span<const std::uint8_t> bytes) {
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return false;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace memory
