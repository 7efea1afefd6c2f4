/*
 * Carries out file operations relative to an open folder descriptor instead of a whole path. A
 * resolved path is split into its parent folder, which is opened step by step from the root, and a
 * last name, and the system calls then act on that pair. Removal starts from the path's `entry`,
 * the other path operations from its `target`. Inside, errors travel as errno numbers; the public
 * functions turn them into text with the path as given. Nothing is kept between calls.
 */
#include "file_operations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstring>

#include "file_io/atomic_file_write.h"
#include "file_io/file_descriptor.h"
#include "file_io/no_follow_walk.h"
#include "file_io/read_whole_file.h"
#include "file_io/write_all.h"

namespace file_service {

namespace fs = std::filesystem;

namespace {

std::string system_error(int error_number) { return std::strerror(error_number); }

// The path is appended directly to `what`, so `what` has to bring its own trailing space, as in
// "failed to remove path: /tmp/x with error: No such file or directory". Callers pass errno as an
// argument, so its value is taken before the string work here can change it.
std::string failure(std::string_view what, const FilePath& path, int error_number) {
  return std::string(what) + path.given.string() + " with error: " + system_error(error_number);
}

using file_io::FileDescriptor;

// The folder a resolved path lies in, reached without following links, and the last component.
struct Located {
  // Callers use the raw number of this descriptor in their *at calls, so the Located must stay in
  // scope until the last of them.
  FileDescriptor folder;
  std::string name;
};

// Walks from the root through `components`; `missing` decides whether an absent folder ends the
// walk or is created. On failure only the errno of the walk's error is passed on.
std::expected<FileDescriptor, int> open_folder(std::span<const std::string> components, file_io::MissingFolders missing) {
  auto root = file_io::open_root();
  if (!root) return std::unexpected(root.error());
  auto folder = file_io::open_folder_beneath(root->get(), components, missing);
  if (!folder) return std::unexpected(folder.error().error);
  return std::move(*folder);
}

// For "/home/a/b.txt" the components are "home", "a" and "b.txt": the name becomes "b.txt" and the
// opened folder is "/home/a". The last component itself is not opened or checked, so it may be
// missing, which creating a file or folder relies on.
std::expected<Located, int> locate(const fs::path& resolved) {
  auto components = file_io::components_below_root(resolved);
  // "/" itself: act on "." of the root.
  std::string name = components.empty() ? std::string(".") : components.back();
  // The name was copied out above, so dropping the last component leaves just the parent's path.
  if (!components.empty()) components.pop_back();
  auto folder = open_folder(components, file_io::MissingFolders::Fail);
  if (!folder) return std::unexpected(folder.error());
  return Located{std::move(*folder), std::move(name)};
}

// Removes the folder `name` in `parent` with everything below it. Each folder is opened without
// following links, so a link inside (or one swapped in meanwhile) is unlinked, never entered.
int remove_tree(int parent, const std::string& name) {
  // O_NOFOLLOW together with O_DIRECTORY makes the open fail if the name is a link or a plain file
  // by now, whatever an earlier fstatat said.
  FileDescriptor folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return errno;
  // fdopendir takes over the descriptor it is given and closedir closes it. The listing therefore
  // gets a duplicate, while `folder` stays usable for the *at calls on the children.
  const int listed = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return errno;
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    const int error_number = errno;
    ::close(listed);
    return error_number;
  }
  int error_number = 0;
  while (error_number == 0) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // has to be cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      error_number = errno;
      break;
    }
    const std::string child = entry->d_name;
    // Following "." or ".." would lead the recursion back into this folder or up into its parent.
    if (child == "." || child == "..") continue;
    struct stat info {};
    // The entry itself is examined, so a link to a folder does not count as a folder and is
    // unlinked in the last branch.
    if (::fstatat(folder.get(), child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      error_number = errno;
    } else if (S_ISDIR(info.st_mode)) {
      error_number = remove_tree(folder.get(), child);
    } else if (::unlinkat(folder.get(), child.c_str(), 0) != 0) {
      error_number = errno;
    }
  }
  ::closedir(listing);
  // The first error ends the walk. What was removed before it stays removed, and this folder is
  // left in place with the rest of its content.
  if (error_number != 0) return error_number;
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

// Text that is valid already comes back unchanged; otherwise, for example, the bytes 'a', 0xFF,
// 'b' become 'a', U+FFFD, 'b'. A repaired name no longer matches the bytes on disk, so it serves
// for display and replies, not for opening the file.
std::string valid_utf8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* repaired = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(repaired);
  // GLib allocated this string, so g_free has to release it, after the copy is made.
  g_free(repaired);
  return result;
}

bool path_exists(const FilePath& path) {
  // The target has every link resolved already; a link found there now was swapped in after the check.
  const auto located = locate(path.target);
  // Any failure on the way counts as absent, including a parent folder that may not be searched.
  if (!located) return false;
  struct stat info {};
  return ::fstatat(located->folder.get(), located->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         !S_ISLNK(info.st_mode);
}

std::expected<void, std::string> make_directory(const FilePath& path, Recursive recursive) {
  constexpr std::string_view kFailure = "failed to create directory at path: ";
  if (recursive == Recursive::Yes) {
    // The last component is part of the walk here, so the named folder itself is created along
    // with its missing parents.
    const auto made = open_folder(file_io::components_below_root(path.target),
                                  file_io::MissingFolders::Create);
    if (!made) return std::unexpected(failure(kFailure, path, made.error()));
    return {};
  }
  const auto located = locate(path.target);
  if (!located) return std::unexpected(failure(kFailure, path, located.error()));
  // Without recursion the parent must exist, or locate fails above, and a name already taken gives
  // EEXIST. The umask still narrows 0777; a umask of 022 gives 0755.
  if (::mkdirat(located->folder.get(), located->name.c_str(), 0777) != 0)
    return std::unexpected(failure(kFailure, path, errno));
  return {};
}

std::expected<std::vector<DirectoryEntry>, std::string> read_directory(const FilePath& path) {
  constexpr std::string_view kFailure = "failed to read directory at path: ";
  const auto folder = open_folder(file_io::components_below_root(path.target),
                                  file_io::MissingFolders::Fail);
  if (!folder) return std::unexpected(failure(kFailure, path, folder.error()));
  // Opening "." gives the listing its own descriptor with its own read position; from fdopendir
  // on, the stream owns it and closedir closes it.
  const int listed = ::openat(folder->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return std::unexpected(failure(kFailure, path, errno));
  DIR* directory = ::fdopendir(listed);
  if (directory == nullptr) {
    // The error number is saved because close may overwrite errno. The descriptor is still ours to
    // close, as fdopendir takes it over only on success.
    const int error_number = errno;
    ::close(listed);
    return std::unexpected(failure(kFailure, path, error_number));
  }
  std::vector<DirectoryEntry> entries;
  int error_number = 0;
  while (true) {
    // Cleared so that a null from readdir can be told apart: errno still 0 means the end, anything
    // else a failure that discards the entries gathered so far.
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
    // Sockets, pipes and devices, and entries whose type could not be found out, are listed with
    // all three flags false. A link sets only is_symlink, whatever it points to.
    entries.push_back({valid_utf8(name), type == DT_DIR, type == DT_REG, type == DT_LNK});
  }
  ::closedir(directory);
  if (error_number != 0) return std::unexpected(failure(kFailure, path, error_number));
  return entries;
}

std::expected<Bytes, std::string> read_whole_file(const FilePath& path) {
  const auto located = locate(path.target);
  if (!located) return std::unexpected(failure("failed to open file at path: ", path, located.error()));
  FileDescriptor file(::openat(located->folder.get(), located->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(failure("failed to open file at path: ", path, errno));
  // Opening and reading report different texts, so the page can tell a file that cannot be opened
  // from one that fails midway.
  auto bytes = file_io::read_descriptor(file.get());
  if (!bytes) return std::unexpected(failure("failed to read file at path: ", path, bytes.error()));
  return std::move(*bytes);
}

namespace {

// Answers errno, or 0 once the bytes are written and the file closed; closing can report a delayed
// write error (network file systems).
int write_and_close(FileDescriptor& file, std::span<const std::uint8_t> bytes) {
  const int error_number = file_io::write_all(file.get(), bytes.data(), bytes.size());
  // EINTR from close is not counted as a failure, since Linux has released the descriptor by then.
  // An earlier write error takes precedence over one from closing, as it is the first cause.
  if (file.release_and_close() != 0 && errno != EINTR && error_number == 0) return errno;
  return error_number;
}

}  // namespace

// A write that fails takes back what it wrote, so a full disk gets its space back and no truncated
// file is left: a file it created is removed, an append is cut back to the old end (a cut-back that
// fails too is named in the error), and an existing file is replaced only once its new content is
// complete beside it.
std::expected<void, std::string> write_whole_file(const FilePath& path, std::span<const std::uint8_t> bytes,
                                                  const WriteOptions& options) {
  constexpr std::string_view kOpenFailure = "failed to open file at path: ";
  constexpr std::string_view kWriteFailure = "failed to write bytes to file at path: ";
  // The mask keeps the permission, set-id and sticky bits and drops file type bits: 0100644
  // becomes 0644. Used only when the file is created here.
  const mode_t mode = options.mode ? static_cast<mode_t>(*options.mode & 07777) : 0666;
  const auto located = locate(path.target);
  if (!located) return std::unexpected(failure(kOpenFailure, path, located.error()));
  const int folder = located->folder.get();
  const char* name = located->name.c_str();
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;

  if (options.create_new || options.create) {
    // O_EXCL makes creation and the check for an existing name one atomic step. Success proves
    // that this call made the file, which is why it may be unlinked when the write fails.
    FileDescriptor created(::openat(folder, name, kFlags | O_CREAT | O_EXCL, mode));
    if (created.get() >= 0) {
      if (const int error_number = write_and_close(created, bytes); error_number != 0) {
        ::unlinkat(folder, name, 0);
        return std::unexpected(failure(kWriteFailure, path, error_number));
      }
      return {};
    }
    // An existing name is an error only for create_new; otherwise the code goes on to the existing
    // file. Other errors, such as a missing permission, end the call here.
    if (errno != EEXIST || options.create_new) return std::unexpected(failure(kOpenFailure, path, errno));
  }

  // Reached when the name is taken or creation was not asked for; in the second case a missing
  // file fails here with ENOENT. Opening for writing also checks the file's own permission, which
  // a later rename over it would not do.
  FileDescriptor existing(::openat(folder, name, kFlags | (options.append ? O_APPEND : 0)));
  if (existing.get() < 0) return std::unexpected(failure(kOpenFailure, path, errno));
  struct stat info {};
  // Supplies the old size for cutting back an append and the permissions for a replacement, so it
  // must come before any write.
  if (::fstat(existing.get(), &info) != 0) return std::unexpected(failure(kOpenFailure, path, errno));
  if (options.append) {
    // Closing can report the write's failure only then, so a second descriptor stays open to cut the
    // file back with.
    FileDescriptor kept(::fcntl(existing.get(), F_DUPFD_CLOEXEC, 0));
    if (kept.get() < 0) return std::unexpected(failure(kOpenFailure, path, errno));
    const int error_number = write_and_close(existing, bytes);
    if (error_number == 0) return {};
    std::string message = failure(kWriteFailure, path, error_number);
    // With an old size of 100 bytes and 30 of 50 new ones written before the disk filled up, this
    // cuts the file back from 130 to 100.
    if (::ftruncate(kept.get(), info.st_size) != 0)
      message += "; cutting it back to its old end failed with error: " + system_error(errno);
    return std::unexpected(std::move(message));
  }

  // The temporary file lies in the same folder because a rename is atomic only within one file
  // system; readers see either the old content or the new.
  const std::string temporary = file_io::hidden_temporary_name(located->name);
  FileDescriptor replacement(::openat(folder, temporary.c_str(), kFlags | O_CREAT | O_EXCL, info.st_mode & 07777));
  if (replacement.get() < 0) return std::unexpected(failure(kOpenFailure, path, errno));
  // The umask applied at creation must not change the file's permissions.
  int error_number = ::fchmod(replacement.get(), info.st_mode & 07777) != 0 ? errno : 0;
  // Each step runs only if the ones before it succeeded, and the rename comes after the close, so
  // an error reported late by close still leaves the old file untouched.
  if (error_number == 0) error_number = write_and_close(replacement, bytes);
  if (error_number == 0 && ::renameat(folder, temporary.c_str(), folder, name) != 0) error_number = errno;
  if (error_number != 0) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return std::unexpected(failure(kWriteFailure, path, error_number));
  }
  return {};
}

std::expected<void, std::string> remove_path(const FilePath& path, Recursive recursive) {
  // `entry` is used instead of `target` so that removing a symbolic link removes the link and not
  // what it points to.
  constexpr std::string_view kMetadata = "failed to get metadata of path: ";
  const auto located = locate(path.entry);
  if (!located) return std::unexpected(failure(kMetadata, path, located.error()));
  const int folder = located->folder.get();
  const char* name = located->name.c_str();
  struct stat info {};
  if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(failure(kMetadata, path, errno));
  constexpr std::string_view kFailure = "failed to remove path: ";
  if (!S_ISDIR(info.st_mode)) {
    if (::unlinkat(folder, name, 0) != 0) return std::unexpected(failure(kFailure, path, errno));
    return {};
  }
  if (recursive == Recursive::No) {
    // AT_REMOVEDIR acts like rmdir: a folder that still has content is refused and left as it is.
    if (::unlinkat(folder, name, AT_REMOVEDIR) != 0) return std::unexpected(failure(kFailure, path, errno));
    return {};
  }
  if (const int error_number = remove_tree(folder, located->name); error_number != 0)
    return std::unexpected(failure(kFailure, path, error_number));
  return {};
}

}  // namespace file_service
