#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "commands/archive_limits.h"
#include "commands/temp_file.h"

namespace helper::commands {

// The downloaded archive, nothing for 204 or an empty body, or the failure text with "Download
// failed: " or "Failed to read response: " in front.
using DownloadedArchive = std::expected<std::optional<TempFile>, std::string>;
using ArchiveAnswer = std::function<void(DownloadedArchive)>;

// GETs the archive with the three platform headers on the shared transfer engine and streams the
// body into a temporary file. `answer` runs once, on the engine's thread (at once when the
// request cannot even be built), and must not block.
void download_archive(const std::string& url, const std::string& auth_token, const ArchiveLimits& limits,
                      ArchiveAnswer answer);

}  // namespace helper::commands
