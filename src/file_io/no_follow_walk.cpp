/*
 * Walks a folder path as a chain of descriptors: each component is opened relative to the folder
 * just reached, which is then closed, and the last descriptor goes to the caller. For an absolute
 * path, the other two functions supply the start and the components. Folders made before a failure
 * stay.
 */
#include "file_io/no_follow_walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace file_io {

namespace {

// With these flags a symbolic link is refused, not opened, and O_PATH needs no read permission on
// the folder itself.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool is_symbolic_link(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

std::expected<FileDescriptor, WalkFailure> open_folder_beneath(int base, std::span<const std::string> components,
                                                               MissingFolders missing) {
  // A duplicate, so `base` stays open for the caller and an empty component list yields the base
  // folder.
  FileDescriptor current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return std::unexpected(WalkFailure{Obstacle::SystemError, errno, 0});
  for (std::size_t depth = 0; depth < components.size(); ++depth) {
    const std::string& name = components[depth];
    if (name.empty() || name == ".") continue;
    if (name == "..") return std::unexpected(WalkFailure{Obstacle::SystemError, EPERM, depth});
    int next = ::openat(current.get(), name.c_str(), kFolderFlags);
    if (next < 0 && errno == ENOENT && missing == MissingFolders::Create) {
      // Another writer may make the same folder at the same moment; either way it is there now.
      if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        return std::unexpected(WalkFailure{Obstacle::SystemError, errno, depth});
      }
      next = ::openat(current.get(), name.c_str(), kFolderFlags);
    }
    if (next < 0) {
      // Saved first, as the fstatat in is_symbolic_link may overwrite errno. ENOTDIR can also mean
      // a plain file, hence the second look.
      const int error = errno;
      if ((error == ELOOP || error == ENOTDIR) && is_symbolic_link(current.get(), name)) {
        return std::unexpected(WalkFailure{Obstacle::SymbolicLink, ELOOP, depth});
      }
      return std::unexpected(WalkFailure{Obstacle::SystemError, error, depth});
    }
    current = FileDescriptor(next);
  }
  return current;
}

std::vector<std::string> components_below_root(const std::filesystem::path& path) {
  std::vector<std::string> components;
  for (const auto& part : path.relative_path()) {
    // A trailing slash gives an empty last part: "/a/b/" yields "a" and "b".
    if (!part.empty()) components.push_back(part.string());
  }
  return components;
}

std::expected<FileDescriptor, int> open_root() {
  FileDescriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return std::unexpected(errno);
  return root;
}

}  // namespace file_io
