/*
 * Checks write_snapshot and read_snapshot against real files in a temporary folder, with one
 * derived key for all tests. The state is encoded, LZ4-compressed, encrypted in the age format and
 * put behind seven prefix bytes; reading undoes this in reverse order. The damage and work factor
 * tests assemble files with crafted_snapshot instead, so that a broken payload can sit inside
 * intact encryption.
 */
#include "services/secure_store/snapshot_file.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "services/secure_store/age_file.h"
#include "services/secure_store/key_derivation.h"
#include "services/secure_store/lz4_block.h"
#include "services/secure_store/secure_store.h"
#include "test_support.h"

namespace secure_store {
namespace {

using testing::bytes_of;

// Argon2 is real, so derive once for the whole file.
const SnapshotKey& test_key() {
    static const SnapshotKey key = [] {
        Salt salt{};
        salt.fill(0x5A);
        return std::move(*derive_snapshot_key(std::string_view("snapshot-test-password"), salt));
    }();
    return key;
}

SnapshotState sample_state() {
    SnapshotState state;
    ClientState& client = state[client_id_of("tesk-helper")];
    client.store.records[bytes_of("tesk-api-key")] = Record{bytes_of("key-1234"), std::nullopt};
    client.store.created_at = Instant{1'700'000'000, 42};
    return state;
}

// A snapshot as the writer makes it, but with a chosen plaintext and work factor.
Bytes crafted_snapshot(std::span<const std::uint8_t> compressed, std::uint32_t work_factor) {
    auto key = test_key().reveal();
    auto age = encrypt_age(compressed, key->bytes(), work_factor);
    Bytes file = bytes_of("PARTI");
    file.push_back(3);
    file.push_back(0);
    file.insert(file.end(), age->begin(), age->end());
    return file;
}

TEST(SnapshotFile, WritesTheStoredLayoutAndReadsItBack) {
    testing::TemporaryFolder folder;
    const auto path = folder / "vault.hold";
    ASSERT_TRUE(write_snapshot(path, sample_state(), test_key()).has_value());

    const auto file = testing::read_file(path);
    const std::string head(file.begin(), file.begin() + 80);
    // The explicit length 7 keeps the prefix's final zero byte, at which a plain C string would
    // end.
    EXPECT_TRUE(head.starts_with(std::string("PARTI\x03\x00", 7) + "age-encryption.org/v1\n-> scrypt "));
    // Past the prefix, the age version line takes 22 bytes, "-> scrypt " 10 and the base64 salt
    // 22, so the work factor field starts at 54.
    EXPECT_EQ(head.substr(7 + 54, 4), " 19\n");
    const std::size_t compressed = compress_lz4_block(encode_store_state(sample_state())).size();
    // The age header's 150 bytes are 58 up to the end of the scrypt line, 44 for the wrapped key
    // and 48 for the MAC line. A 16-byte nonce and one 16-byte tag follow; a payload over 64 KiB
    // would need more tags.
    EXPECT_EQ(file.size(), 7 + 150 + 16 + compressed + 16);

    auto read = read_snapshot(path, test_key());
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, sample_state());
}

TEST(SnapshotFile, ReportsDamagedContentsInsideTheCipher) {
    testing::TemporaryFolder folder;
    const auto path = folder / "vault.hold";
    // Token 0x10 means one literal, 'a', then a match, whose two-byte offset is 0 here. The first
    // three bytes alone stop halfway through that offset.
    const std::vector<std::uint8_t> bad_offset{0x10, 'a', 0x00, 0x00};
    // Valid LZ4 that unpacks to "xyz", too short for the 8-byte client count.
    const std::vector<std::uint8_t> short_state{0x30, 'x', 'y', 'z'};
    const Bytes good_compressed = compress_lz4_block(encode_store_state(sample_state()));
    const struct {
        const char* name;
        Bytes file;
        const char* text;
    } cases[] = {
        {"lz4 offset zero", crafted_snapshot(bad_offset, 10),
         "corrupted file: decompression failed: Lz4 Decode Failed: Invalid Duplicate"},
        {"lz4 cut short", crafted_snapshot(std::span(bad_offset).first(3), 10),
         "corrupted file: decompression failed: Lz4 Decode Failed: Unexpected End"},
        {"state cut short", crafted_snapshot(short_state, 10), "corrupted file: store state ends early at offset 0"},
        {"work factor above the limit",
         [&] {
             // Turns "10" into "24" in the readable header without changing its length. This also
             // breaks the header MAC, so the expected text requires the limit to be checked first.
             Bytes file = crafted_snapshot(good_compressed, 10);
             file[7 + 54 + 1] = '2';
             file[7 + 54 + 2] = '4';
             return file;
         }(),
         "invalid file failed to decode/decrypt age content WorkFactorTooBig { required: 24, allowed: 23 }"},
    };
    for (const auto& c : cases) {
        testing::write_file(path, c.file);
        auto read = read_snapshot(path, test_key());
        ASSERT_FALSE(read.has_value()) << c.name;
        EXPECT_EQ(read.error(), c.text) << c.name;
    }
}

TEST(SnapshotFile, ReadsWorkFactorsAboveTheWrittenOne) {
    // 2^20 takes 1 GiB; 21 to 23 (2 to 8 GiB, and seconds each) only when asked for.
    std::vector<std::uint32_t> work_factors{20};
    if (std::getenv("SECURE_STORE_HEAVY_TESTS") != nullptr) {
        work_factors.insert(work_factors.end(), {21, 22, 23});
    }
    testing::TemporaryFolder folder;
    const auto path = folder / "vault.hold";
    for (const std::uint32_t work_factor : work_factors) {
        testing::write_file(path, crafted_snapshot(compress_lz4_block(encode_store_state(sample_state())), work_factor));
        auto read = read_snapshot(path, test_key());
        ASSERT_TRUE(read.has_value()) << work_factor << ": " << read.error();
        EXPECT_EQ(*read, sample_state()) << work_factor;
    }
}

}  // namespace
}  // namespace secure_store
