#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/archive_limits.h"

namespace helper::commands {

// Fetches the ZIP archive at `url` with the user's API key and unpacks it below `dest_dir`.
// Answers the "/"-joined relative paths of the files written, in central-directory order, or
// one user-facing failure text. Blocking: the dispatcher runs it on a worker thread.
std::expected<std::vector<std::string>, std::string> download_and_extract_zip(
    const std::string& url, const std::string& auth_token, const std::filesystem::path& dest_dir);

// Same, with explicit limits (tests use small ones).
std::expected<std::vector<std::string>, std::string> download_and_extract_zip(
    const std::string& url, const std::string& auth_token, const std::filesystem::path& dest_dir,
    const ArchiveLimits& limits);

}  // namespace helper::commands
