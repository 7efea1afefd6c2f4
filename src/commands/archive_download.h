#pragma once

#include <expected>
#include <optional>
#include <string>

#include "commands/archive_limits.h"
#include "commands/temp_file.h"

namespace helper::commands {

// GETs the archive with the three platform headers and streams the body into a temporary file.
// Answers nothing for 204 or an empty body; failures carry "Download failed: " or
// "Failed to read response: " in front.
std::expected<std::optional<TempFile>, std::string> download_archive(const std::string& url,
                                                                     const std::string& auth_token,
                                                                     const ArchiveLimits& limits);

}  // namespace helper::commands
