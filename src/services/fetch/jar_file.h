#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace fetch_service {

// Creates the folder with its parents and opens the file for reading and writing (created empty
// when missing); answers its content.
std::expected<std::string, std::string> open_jar_file(const std::filesystem::path& file);

// Replaces the file so that a crash leaves the old or the new jar, never half of one; only the
// user may read it, since cookies are credentials.
std::expected<void, std::string> write_jar_file(const std::filesystem::path& file, std::string_view text);

}  // namespace fetch_service
