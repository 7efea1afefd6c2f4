#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace secure_store {

// Writes `contents` to a new file beside `path` named after it with "." and 12 hexadecimal
// digits, flushes it to the disk and renames it over `path`, so that readers see either the
// old file or the new one whole. The failure is "I/O error: " and the system's text; a
// temporary file that was already created is left beside the target.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::span<const std::uint8_t> contents);

}  // namespace secure_store
