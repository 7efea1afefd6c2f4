#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "services/secure_store/snapshot_key.h"

namespace secure_store {

inline constexpr std::size_t kSaltSize = 32;
using Salt = std::array<std::uint8_t, kSaltSize>;

// Argon2id cost of the snapshot key. Changing any of these makes every stored snapshot unreadable.
inline constexpr std::uint32_t kArgon2Passes = 2;
inline constexpr std::uint32_t kArgon2MemoryKiB = 19'456;
inline constexpr std::uint32_t kArgon2Lanes = 1;

// Reads the 32-byte salt file; any other size is refused.
std::expected<Salt, std::string> read_salt(const std::filesystem::path& salt_path);

// Reads the 32-byte salt file, or makes and writes a new random one when there is none.
std::expected<Salt, std::string> load_or_create_salt(const std::filesystem::path& salt_path);

// Argon2id (version 0x13) of the password's bytes with the salt.
std::expected<SnapshotKey, std::string> derive_snapshot_key(std::span<const char> password, const Salt& salt);

}  // namespace secure_store
