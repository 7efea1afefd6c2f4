#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "file_io/file_descriptor.h"
#include "file_io/missing_folders.h"

namespace file_io {

// Why a step of a walk stopped: a symbolic link stood where a folder was needed, or the system
// refused (errno in `error`).
enum class Obstacle { SymbolicLink, SystemError };

struct WalkFailure {
  Obstacle obstacle;
  int error;          // ELOOP for a symbolic link
  std::size_t depth;  // index of the component that could not be passed
};

// Opens the folder that `components` name below the folder `base`, one component at a time and
// never following a symbolic link, so the folder reached lies below `base` whatever another
// process swaps in meanwhile; later calls then act on the descriptor, never on the name again.
// "." stays in place and ".." is refused, so a walk cannot climb out. With MissingFolders::Create,
// missing folders are made (0777 before the umask). Answers an O_PATH descriptor of the folder.
std::expected<FileDescriptor, WalkFailure> open_folder_beneath(int base, std::span<const std::string> components,
                                                               MissingFolders missing);

// The components of an absolute path below "/", for a walk from open_root().
std::vector<std::string> components_below_root(const std::filesystem::path& path);

// "/" as an O_PATH descriptor; answers errno on failure.
std::expected<FileDescriptor, int> open_root();

}  // namespace file_io
