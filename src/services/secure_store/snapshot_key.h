#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "services/secure_store/guarded_buffer.h"

namespace secure_store {

inline constexpr std::size_t kSnapshotKeySize = 32;

// The snapshot key at rest in memory: never whole, but as two shards in sealed guarded pages.
// Shard A is random; shard B is the key XOR Blake2b-256(shard A).
class SnapshotKey {
public:
    static std::expected<SnapshotKey, std::string> from_key(std::span<const std::uint8_t, kSnapshotKeySize> key);

    // Rebuilds the key for the moment of one snapshot read or write; the returned buffer wipes
    // itself when it goes out of scope.
    std::expected<GuardedBuffer, std::string> reveal() const;

private:
    SnapshotKey(GuardedBuffer shard_a, GuardedBuffer shard_b)
        : shard_a_(std::move(shard_a)), shard_b_(std::move(shard_b)) {}

    GuardedBuffer shard_a_;
    GuardedBuffer shard_b_;
    // Page protection is per allocation, so two threads unsealing at once must not re-seal
    // under each other.
    std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
};

}  // namespace secure_store
