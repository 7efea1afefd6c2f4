/*
 * Splits the snapshot key into two shards and joins them again on demand. from_key draws a random
 * shard A, hashes it into a mask and stores the key XOR that mask as shard B; reveal recomputes
 * the mask from shard A and XORs it away. Neither shard yields the key without the other.
 */
#include "services/secure_store/snapshot_key.h"

#include <array>

#include <sodium.h>

namespace secure_store {
namespace {

// Fills `mask` with Blake2b-256 of `shard`, in guarded memory since it is half of the key.
std::expected<GuardedBuffer, std::string> mask_of(std::span<const std::uint8_t> shard) {
    auto mask = GuardedBuffer::allocate(kSnapshotKeySize);
    if (!mask) {
        return mask;
    }
    crypto_generichash(mask->bytes().data(), kSnapshotKeySize, shard.data(), shard.size(), nullptr, 0);
    return mask;
}

}  // namespace

std::expected<SnapshotKey, std::string> SnapshotKey::from_key(std::span<const std::uint8_t, kSnapshotKeySize> key) {
    auto shard_a = GuardedBuffer::allocate(kSnapshotKeySize);
    if (!shard_a) {
        return std::unexpected(shard_a.error());
    }
    auto shard_b = GuardedBuffer::allocate(kSnapshotKeySize);
    if (!shard_b) {
        return std::unexpected(shard_b.error());
    }
    randombytes_buf(shard_a->bytes().data(), kSnapshotKeySize);
    auto mask = mask_of(shard_a->bytes());
    if (!mask) {
        return std::unexpected(mask.error());
    }
    for (std::size_t i = 0; i < kSnapshotKeySize; ++i) {
        // XOR with the same mask undoes itself: key byte 0x5A with mask byte 0x3C is stored as
        // 0x66, and reveal gets 0x66 ^ 0x3C = 0x5A.
        shard_b->bytes()[i] = key[i] ^ mask->bytes()[i];
    }
    shard_a->seal();
    shard_b->seal();
    return SnapshotKey(std::move(*shard_a), std::move(*shard_b));
}

std::expected<GuardedBuffer, std::string> SnapshotKey::reveal() const {
    auto key = GuardedBuffer::allocate(kSnapshotKeySize);
    if (!key) {
        return key;
    }
    // Held until return, so both shards are opened and sealed again within one locked stretch.
    std::lock_guard lock(*mutex_);
    shard_a_.open_for_reading();
    auto mask = mask_of(shard_a_.bytes());
    // Sealed before the mask is checked, so the failure return does not leave shard A readable.
    shard_a_.seal();
    if (!mask) {
        return std::unexpected(mask.error());
    }
    shard_b_.open_for_reading();
    for (std::size_t i = 0; i < kSnapshotKeySize; ++i) {
        key->bytes()[i] = shard_b_.bytes()[i] ^ mask->bytes()[i];
    }
    shard_b_.seal();
    key->open_for_reading();
    return key;
}

}  // namespace secure_store
