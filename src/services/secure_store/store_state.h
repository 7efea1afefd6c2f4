#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "services/secure_store/bytes.h"

namespace secure_store {

inline constexpr std::size_t kIdSize = 24;
using ClientId = std::array<std::uint8_t, kIdSize>;
using VaultId = std::array<std::uint8_t, kIdSize>;

// Seconds and nanoseconds: since 1970-01-01 00:00:00 UTC for a point in time, or a length of time.
struct Instant {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    auto operator<=>(const Instant&) const = default;
};
using Duration = Instant;

struct Record {
    Bytes value;
    std::optional<Instant> expiry;
    bool operator==(const Record&) const = default;
};

struct RecordStore {
    std::map<Bytes, Record> records;
    std::optional<Duration> scan_frequency;
    Instant created_at;
    std::optional<Instant> last_scan_at;
    bool operator==(const RecordStore&) const = default;
};

// This system never makes vaults; entries read from a file are kept and written back as they were.
struct Vault {
    Bytes key;
    std::map<Bytes, Bytes> records;
    bool operator==(const Vault&) const = default;
};

struct ClientState {
    std::map<VaultId, Bytes> vault_keys;
    std::map<VaultId, Vault> vaults;
    RecordStore store;
    bool operator==(const ClientState&) const = default;
};

// Everything a snapshot file holds, once decrypted and decompressed.
using SnapshotState = std::map<ClientId, ClientState>;

Bytes encode_store_state(const SnapshotState& state);

// Fails with a text naming what is malformed.
std::expected<SnapshotState, std::string> decode_store_state(std::span<const std::uint8_t> bytes);

}  // namespace secure_store
