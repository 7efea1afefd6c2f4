#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace key_value_store {

// Replaces the file's content so that a crash leaves either the old or the new content, never a truncated
// file: the bytes go to a temporary file beside it, reach the disk, and the temporary file is renamed over
// the old one. Missing parent folders are created. Failures carry the system's error text.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

namespace detail {
// Runs `before_rename` once the temporary file is complete and on disk, so tests can interrupt the save there;
// a failure it returns is handled like a failed rename.
std::expected<void, std::string> write_file_atomically(
    const std::filesystem::path& path, std::string_view bytes,
    const std::function<std::expected<void, std::string>(const std::filesystem::path& temporary)>& before_rename);
}  // namespace detail

}  // namespace key_value_store
