#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "services/secure_store/snapshot_key.h"
#include "services/secure_store/store_state.h"

namespace secure_store {

// "PARTI", the format version 3 as u16 little-endian, then an age file of the LZ4-compressed
// store state, encrypted with the raw snapshot key as scrypt passphrase.
inline constexpr std::size_t kSnapshotMinimumSize = 173;

// Fails with the inner text of "inner error occurred({})", e.g. "invalid file not a snapshot".
std::expected<SnapshotState, std::string> read_snapshot(const std::filesystem::path& path, const SnapshotKey& key);

// Replaces the file whole through a temporary file; fails with "I/O error: " and the system's text.
std::expected<void, std::string> write_snapshot(const std::filesystem::path& path, const SnapshotState& state,
                                                const SnapshotKey& key);

}  // namespace secure_store
