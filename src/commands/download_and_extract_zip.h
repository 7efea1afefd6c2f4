#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/archive_limits.h"

namespace helper::commands {

using ExtractedPaths = std::expected<std::vector<std::string>, std::string>;
using ExtractedAnswer = std::function<void(ExtractedPaths)>;
// Runs a blocking task (the unpacking) somewhere other than the transfer engine's thread.
using RunBlocking = std::function<void(std::function<void()>)>;

// Fetches the ZIP archive at `url` with the user's API key and unpacks it below `dest_dir`.
// Answers the "/"-joined relative paths of the files written, in central-directory order, or
// one user-facing failure text. The download waits on the shared transfer engine, so no thread
// is held while the server is slow; only the unpacking goes to `run_blocking`.
void download_and_extract_zip(const std::string& url, const std::string& auth_token,
                              const std::filesystem::path& dest_dir, const ArchiveLimits& limits,
                              RunBlocking run_blocking, ExtractedAnswer answer);

// Same, waiting for the answer on the calling thread (tests and benchmarks).
ExtractedPaths download_and_extract_zip(const std::string& url, const std::string& auth_token,
                                        const std::filesystem::path& dest_dir, const ArchiveLimits& limits = {});

}  // namespace helper::commands
