#include "atomic_file_write.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace key_value_store {
namespace {

std::string system_error_text(int error) { return std::system_category().message(error); }

// The file the path names: a symbolic link keeps pointing at the saved file instead of being replaced by it.
std::filesystem::path write_target(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  auto resolved = std::filesystem::weakly_canonical(path, error);
  return error ? path : resolved;
}

std::expected<int, std::string> create_temporary(const std::filesystem::path& target, std::filesystem::path& name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                                   std::to_string(counter++) + ".tmp");
    // 0666 under the umask gives the same permissions as a file written in place.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return std::unexpected(system_error_text(errno));
  }
  return std::unexpected(system_error_text(EEXIST));
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return std::unexpected(system_error_text(errno));
  return {};
}

// Makes the rename itself survive a power loss; a folder that cannot be synced still holds the new file.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  return detail::write_file_atomically(path, bytes, {});
}

namespace detail {

std::expected<void, std::string> write_file_atomically(
    const std::filesystem::path& path, std::string_view bytes,
    const std::function<std::expected<void, std::string>(const std::filesystem::path& temporary)>& before_rename) {
  const std::filesystem::path target = write_target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(error.message());

  std::filesystem::path temporary;
  auto fd = create_temporary(target, temporary);
  if (!fd) return std::unexpected(fd.error());
  auto written = write_all(*fd, bytes);
  if (::close(*fd) != 0 && written) written = std::unexpected(system_error_text(errno));
  if (written && before_rename) written = before_rename(temporary);
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0) written = std::unexpected(system_error_text(errno));
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  sync_folder(folder);
  return {};
}

}  // namespace detail
}  // namespace key_value_store
