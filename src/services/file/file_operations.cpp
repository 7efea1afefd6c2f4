#include "file_operations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "file_io/file_descriptor.h"
#include "memory/populate_pages.h"

namespace file_service {

namespace fs = std::filesystem;

namespace {

std::string system_error(int error_number) { return std::strerror(error_number); }

std::string failure(std::string_view what, const fs::path& path, int error_number) {
  return std::string(what) + path.string() + " with error: " + system_error(error_number);
}

bool names_directory(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

using file_io::FileDescriptor;

}  // namespace

std::string valid_utf8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* repaired = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(repaired);
  g_free(repaired);
  return result;
}

bool path_exists(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::expected<void, std::string> make_directory(const fs::path& path, Recursive recursive) {
  constexpr std::string_view kFailure = "failed to create directory at path: ";
  if (recursive == Recursive::No) {
    if (::mkdir(path.c_str(), 0777) != 0) return std::unexpected(failure(kFailure, path, errno));
    return {};
  }
  // Each missing ancestor in turn. Something other than a folder in the way of an ancestor is
  // left to the next step, which reports it as "Not a directory".
  fs::path prefix;
  for (auto component = path.begin(); component != path.end(); ++component) {
    prefix /= *component;
    if (component->empty()) continue;
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    const int error_number = errno;
    const bool last = std::all_of(std::next(component), path.end(), [](const fs::path& rest) { return rest.empty(); });
    if (error_number == EEXIST && (!last || names_directory(prefix))) continue;
    return std::unexpected(failure(kFailure, path, error_number));
  }
  return {};
}

std::expected<std::vector<DirectoryEntry>, std::string> read_directory(const fs::path& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return std::unexpected(failure("failed to read directory at path: ", path, errno));
  std::vector<DirectoryEntry> entries;
  int error_number = 0;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      error_number = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems do not fill in the type; ask for the entry itself, links not followed.
      struct stat info {};
      if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : DT_UNKNOWN;
      }
    }
    entries.push_back({valid_utf8(name), type == DT_DIR, type == DT_REG, type == DT_LNK});
  }
  ::closedir(directory);
  if (error_number != 0) return std::unexpected(failure("failed to read directory at path: ", path, error_number));
  return entries;
}

std::expected<Bytes, std::string> read_whole_file(const fs::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(failure("failed to open file at path: ", path, errno));
  Bytes bytes;
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    // One byte past the stated size lets the read that finds the end land without growing (and
    // copying) the buffer.
    bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
    memory::populate_pages(bytes.data(), bytes.capacity());
  }
  // Read until the end: the size may change while we read, and special files have none.
  constexpr std::size_t kChunk = 1 << 20;
  std::size_t used = 0;
  while (true) {
    if (used == bytes.size()) bytes.resize(bytes.capacity() > used ? bytes.capacity() : used + kChunk);
    const ssize_t got = ::read(file.get(), bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(failure("failed to read file at path: ", path, errno));
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

std::expected<void, std::string> write_whole_file(const fs::path& path, std::span<const std::uint8_t> bytes,
                                                  const WriteOptions& options) {
  int flags = O_WRONLY | O_CLOEXEC;
  if (options.create_new) {
    flags |= O_CREAT | O_EXCL;
  } else if (options.create) {
    flags |= O_CREAT;
  }
  flags |= options.append ? O_APPEND : O_TRUNC;
  const mode_t mode = options.mode ? static_cast<mode_t>(*options.mode & 07777) : 0666;
  FileDescriptor file(::open(path.c_str(), flags, mode));
  if (file.get() < 0) return std::unexpected(failure("failed to open file at path: ", path, errno));
  const auto write_failure = [&](int error_number) {
    return std::unexpected(failure("failed to write bytes to file at path: ", path, error_number));
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return write_failure(errno);
    }
    written += static_cast<std::size_t>(put);
  }
  if (file.release_and_close() != 0 && errno != EINTR) return write_failure(errno);
  return {};
}

std::expected<void, std::string> remove_path(const fs::path& path, Recursive recursive) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return std::unexpected(failure("failed to get metadata of path: ", path, errno));
  constexpr std::string_view kFailure = "failed to remove path: ";
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(failure(kFailure, path, errno));
    return {};
  }
  if (recursive == Recursive::No) {
    if (::rmdir(path.c_str()) != 0) return std::unexpected(failure(kFailure, path, errno));
    return {};
  }
  // remove_all does not follow symbolic links inside the folder, so nothing outside it is touched.
  std::error_code error;
  fs::remove_all(path, error);
  if (error) return std::unexpected(failure(kFailure, path, error.value()));
  return {};
}

}  // namespace file_service
