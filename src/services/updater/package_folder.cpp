/*
 * Stores a package in a newly made folder that is deleted along with the PackageFolder owning it.
 * PackageFolder::write tries the locations in order until one takes the whole file, and
 * package_locations builds such a list.
 */
#include "package_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace updater {
namespace {

bool write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // O_EXCL refuses a name that already exists, links included, and 0600 limits the file to its
  // owner.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) break;
    written += static_cast<std::size_t>(step);
  }
  // close can report a late write error, so it counts too.
  return ::close(fd) == 0 && written == bytes.size();
}

// A variable set to an empty text counts as unset.
const char* set_or_null(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

std::expected<PackageFolder, std::string> PackageFolder::write(std::span<const std::uint8_t> package,
                                                               const std::vector<std::filesystem::path>& locations) {
  for (const auto& location : locations) {
    // mkdtemp replaces the six X in place, so `pattern` then holds the real path.
    std::string pattern = (location / "tesk-helper-update-deb-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) continue;
    PackageFolder folder{std::filesystem::path(pattern)};
    if (write_file(folder.package(), package)) return folder;
    // `folder` goes out of scope here and takes the partial file with it.
  }
  return std::unexpected("failed to create temporary directory");
}

// The source is emptied so that its destructor does not delete the folder that has just moved.
PackageFolder::PackageFolder(PackageFolder&& other) noexcept : folder_(std::move(other.folder_)) { other.folder_.clear(); }

PackageFolder::~PackageFolder() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// With only HOME=/home/user set and the program at /usr/bin/app, the order is /tmp,
// /home/user/.cache, /usr/bin.
std::vector<std::filesystem::path> package_locations(const std::filesystem::path& executable) {
  std::vector<std::filesystem::path> locations;
  const char* tmpdir = set_or_null("TMPDIR");
  locations.emplace_back(tmpdir ? tmpdir : "/tmp");
  if (const char* cache = set_or_null("XDG_CACHE_HOME")) {
    locations.emplace_back(cache);
  } else if (const char* home = set_or_null("HOME")) {
    locations.emplace_back(std::filesystem::path(home) / ".cache");
  }
  if (!executable.empty()) locations.push_back(executable.parent_path());
  return locations;
}

}  // namespace updater
