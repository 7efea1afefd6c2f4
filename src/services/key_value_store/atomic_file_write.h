#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace key_value_store {

// Replaces the file's content so that a crash leaves either the old or the new content, never a truncated
// file: the bytes go to a temporary file beside it, reach the disk, and the temporary file is renamed over
// the old one. Missing parent folders are created. Failures carry the system's error text.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace key_value_store
