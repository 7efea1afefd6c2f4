/*
 * Reads and writes the snapshot file, whose seven-byte header of magic and version stands in front
 * of an age file. Writing encodes the state, compresses it, encrypts it and replaces the file;
 * reading undoes these steps in reverse after checking the header. Both rebuild the key just
 * before the age step and drop it right after. Failures come back as text whose prefix tells I/O
 * trouble, an invalid file and corrupted contents apart.
 */
#include "services/secure_store/snapshot_file.h"

#include "file_io/read_whole_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>


#include "file_io/read_whole_file.h"
#include "services/secure_store/age_file.h"
#include "services/secure_store/atomic_file.h"
#include "services/secure_store/lz4_block.h"

namespace secure_store {
namespace {

constexpr std::array<std::uint8_t, 5> kMagic{'P', 'A', 'R', 'T', 'I'};
// Low byte first, so 3, 0 is version 3. Both bytes must match on reading; 3, 1 is refused as
// unsupported.
constexpr std::array<std::uint8_t, 2> kVersion{3, 0};

std::unexpected<std::string> io_failure(int error_number) {
    return std::unexpected(std::string("I/O error: ") + std::strerror(error_number));
}

// A version as stored snapshots report it, e.g. "[3, 0]".
std::string byte_pair(std::uint8_t low, std::uint8_t high) {
    return "[" + std::to_string(low) + ", " + std::to_string(high) + "]";
}

std::unexpected<std::string> invalid_file(std::string_view why) {
    return std::unexpected("invalid file " + std::string(why));
}

}  // namespace

std::expected<SnapshotState, std::string> read_snapshot(const std::filesystem::path& path, const SnapshotKey& key) {
    auto contents = file_io::read_whole_file(path);
    if (!contents) {
        return io_failure(contents.error());
    }
    const std::span<const std::uint8_t> file(*contents);
    // The size is tested first because the comparison and the subspans below rely on the bytes
    // being there. A file of 172 bytes is refused even if it starts with the magic.
    if (file.size() < kSnapshotMinimumSize || !std::equal(kMagic.begin(), kMagic.end(), file.begin())) {
        return invalid_file("not a snapshot");
    }
    const auto version = file.subspan(kMagic.size(), kVersion.size());
    if (!std::equal(kVersion.begin(), kVersion.end(), version.begin())) {
        return invalid_file("unsupported version: expected " + byte_pair(kVersion[0], kVersion[1]) + ", found " +
                            byte_pair(version[0], version[1]));
    }

    // The key is rebuilt only once the header has passed, so a file that is no snapshot never
    // brings it whole into memory.
    auto revealed = key.reveal();
    if (!revealed) {
        return std::unexpected("I/O error: " + revealed.error());
    }
    auto compressed = decrypt_age(file.subspan(kMagic.size() + kVersion.size()), revealed->bytes());
    revealed = std::unexpected(std::string());  // wipe and free the key right away
    // Lack of memory for the work area says nothing about the file, so this failure is reported
    // without the "invalid file" prefix.
    if (!compressed && compressed.error().kind == AgeFailureKind::WorkAreaUnavailable) {
        return std::unexpected(describe(compressed.error()));
    }
    if (!compressed) {
        return invalid_file("failed to decode/decrypt age content " + describe(compressed.error()));
    }
    auto encoded = decompress_lz4_block(*compressed);
    if (!encoded) {
        return std::unexpected(
            "corrupted file: decompression failed: Lz4 Decode Failed: " + encoded.error());
    }
    auto state = decode_store_state(*encoded);
    if (!state) {
        return std::unexpected("corrupted file: " + state.error());
    }
    return std::move(*state);
}

std::expected<void, std::string> write_snapshot(const std::filesystem::path& path, const SnapshotState& state,
                                                const SnapshotKey& key) {
    // Encoding and compressing need no key, so they come before reveal and keep the time it is
    // whole short.
    const Bytes encoded = encode_store_state(state);
    const Bytes compressed = compress_lz4_block(encoded);

    auto revealed = key.reveal();
    if (!revealed) {
        return std::unexpected("I/O error: " + revealed.error());
    }
    auto age = encrypt_age(compressed, revealed->bytes());
    revealed = std::unexpected(std::string());  // wipe and free the key right away
    if (!age) {
        return std::unexpected(age.error());
    }

    Bytes file;
    file.reserve(kMagic.size() + kVersion.size() + age->size());
    file.insert(file.end(), kMagic.begin(), kMagic.end());
    file.insert(file.end(), kVersion.begin(), kVersion.end());
    file.insert(file.end(), age->begin(), age->end());
    return write_file_atomically(path, file);
}

}  // namespace secure_store
