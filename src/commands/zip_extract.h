#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/archive_limits.h"
#include "commands/temp_file.h"

namespace helper::commands {

// Unpacks every file entry of the ZIP archive below `dest_dir` (created with its parents) and
// answers the "/"-joined relative paths written, in central-directory order. Stops at the first
// failure and keeps what was written before it.
std::expected<std::vector<std::string>, std::string> extract_zip(const TempFile& archive,
                                                                 const std::filesystem::path& dest_dir,
                                                                 const ArchiveLimits& limits);

}  // namespace helper::commands
