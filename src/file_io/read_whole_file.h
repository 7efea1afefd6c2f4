#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

namespace file_io {

// Reads from the descriptor's position to its end. The size the system states is only a first
// guess: the file may change while it is read, and special files state none. Answers errno.
std::expected<std::vector<std::uint8_t>, int> read_descriptor(int fd);

// Opens the file and reads it whole; answers errno.
std::expected<std::vector<std::uint8_t>, int> read_whole_file(const std::filesystem::path& path);

}  // namespace file_io
