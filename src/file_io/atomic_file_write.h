#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "file_io/missing_folders.h"

namespace file_io {

// How the temporary file beside the target is named; each caller keeps the pattern its users and
// tests know.
enum class TemporaryName {
  HiddenCounter,  // ".<name>.<process id>.<counter>.tmp"
  RandomHex,      // "<name>.<12 lower-case hexadecimal digits>"
  RandomLetters,  // "<name>.<6 letters or digits>"
};

enum class FileMode {
  UmaskDefault,  // 0666 under the umask, as a file written in place would get
  OwnerOnly,     // 0600, for files that hold credentials
};

// What happens to a temporary file that was created when a later step fails.
enum class OnFailure { RemoveTemporary, KeepTemporary };

// Whether a target that is a symbolic link is replaced by the new file or keeps pointing at it.
enum class SymbolicLink { Replace, WriteThrough };

// The step that failed, so that each caller can word its failure its own way.
enum class WriteStep { CreateFolder, CreateTemporary, WriteTemporary, Replace };

struct WriteFailure {
  WriteStep step;
  std::string reason;               // the system's error text, or the before-rename hook's failure
  std::filesystem::path temporary;  // empty until the temporary file exists
};

using BeforeRename = std::function<std::expected<void, std::string>(const std::filesystem::path& temporary)>;

struct AtomicWriteOptions {
  TemporaryName temporary_name = TemporaryName::HiddenCounter;
  FileMode mode = FileMode::UmaskDefault;
  OnFailure on_failure = OnFailure::RemoveTemporary;
  MissingFolders missing_folders = MissingFolders::Fail;
  SymbolicLink symbolic_link = SymbolicLink::Replace;
  // Runs once the temporary file is complete and on disk, so tests can interrupt the save there; a
  // failure it returns is handled like a failed rename.
  BeforeRename before_rename = {};
};

// Replaces the file's content so that a crash leaves either the old or the new content, never a
// truncated file: the bytes go to a temporary file beside it, reach the disk, and the temporary
// file is renamed over the old one, after which the folder is synced too.
std::expected<void, WriteFailure> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                        const AtomicWriteOptions& options);

// ".<name>.<process id>.<counter>.tmp": the name of a temporary file beside `name` (TemporaryName::HiddenCounter).
std::string hidden_temporary_name(std::string_view name);

// Removes what saves named TemporaryName::HiddenCounter left in `folder` when their process was
// killed mid-save: such names whose process id no longer runs. Files of a running process,
// this one included, are left alone, as their save may still be going on.
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace file_io
