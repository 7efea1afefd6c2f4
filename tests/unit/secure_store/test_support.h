#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/secure_store/bytes.h"

namespace secure_store::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> contents);
std::filesystem::path fixture(std::string_view name);

std::span<const std::uint8_t> as_bytes(std::string_view text);
Bytes bytes_of(std::string_view text);
std::vector<std::uint8_t> plain(const Bytes& bytes);

// Names of the entries of a folder, sorted.
std::vector<std::string> entries_of(const std::filesystem::path& folder);

}  // namespace secure_store::testing
