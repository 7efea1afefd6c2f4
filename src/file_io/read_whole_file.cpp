/*
 * Reads a descriptor to its end into one buffer, sized from fstat where possible; the path variant
 * opens the file, hands over its descriptor and closes it on return.
 */
#include "file_io/read_whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_io/file_descriptor.h"
#include "memory/populate_pages.h"

namespace file_io {

std::expected<std::vector<std::uint8_t>, int> read_descriptor(int fd) {
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    // One byte past the stated size lets the read that finds the end land without growing (and
    // copying) the buffer.
    bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
    memory::populate_pages(bytes.data(), bytes.capacity());
  }
  constexpr std::size_t kChunk = 1 << 20;
  std::size_t used = 0;
  while (true) {
    // A regular file of 10 bytes has room for at least 11, so its end is found without growing;
    // with no stated size the first pass makes room for 1 MiB (1 << 20).
    if (used == bytes.size()) bytes.resize(bytes.capacity() > used ? bytes.capacity() : used + kChunk);
    const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  // Cuts off the zero-filled tail that no read reached.
  bytes.resize(used);
  return bytes;
}

std::expected<std::vector<std::uint8_t>, int> read_whole_file(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(errno);
  return read_descriptor(file.get());
}

}  // namespace file_io
