#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "webview_framework/permissions/path_matching.h"

namespace file_service {

using Bytes = std::vector<std::uint8_t>;

// Whether mkdir and remove reach below the named folder.
enum class Recursive { No, Yes };

struct DirectoryEntry {
  std::string name;  // valid UTF-8; undecodable bytes of the system's name are replaced
  bool is_directory = false;
  bool is_file = false;
  bool is_symlink = false;
};

// How write-file opens its file; the defaults create a missing file and truncate an existing one.
struct WriteOptions {
  bool append = false;
  bool create = true;
  bool create_new = false;
  std::optional<std::uint32_t> mode;  // permissions of a newly created file, before the umask
};

// The file work of the page's file service. Paths have passed the scope check already; each
// command opens the checked `target` (or `entry`) step by step from "/" without following a
// symbolic link and then acts on the descriptors, so a link swapped in after the check makes the
// command fail instead of reaching outside. Every failure carries the page-facing text with the
// given path and the system's plain strerror text at its end.
using permissions::FilePath;

// True when the path names an existing file or folder, following symbolic links.
bool path_exists(const FilePath& path);
std::expected<void, std::string> make_directory(const FilePath& path, Recursive recursive);
// Entries in the order the system lists them, without "." and "..".
std::expected<std::vector<DirectoryEntry>, std::string> read_directory(const FilePath& path);
std::expected<Bytes, std::string> read_whole_file(const FilePath& path);
std::expected<void, std::string> write_whole_file(const FilePath& path, std::span<const std::uint8_t> bytes,
                                                  const WriteOptions& options);
// A file or symbolic link is unlinked; a folder only when empty unless recursive.
std::expected<void, std::string> remove_path(const FilePath& path, Recursive recursive);

// Text for JSON: invalid UTF-8 sequences become U+FFFD, so a strange file name cannot break a reply.
std::string valid_utf8(const std::string& text);

}  // namespace file_service
