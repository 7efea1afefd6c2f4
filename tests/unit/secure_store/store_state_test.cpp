/*
 * Pins the binary form of the store state and the derivation of client ids. One test compares
 * encode_store_state with bytes assembled by hand, so a layout change that encoder and decoder
 * share still fails; the others cover the round trip, the exact error texts and the id
 * computation.
 */
#include "services/secure_store/store_state.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <vector>

#include "services/secure_store/secure_store.h"
#include "test_support.h"

namespace secure_store {
namespace {

using testing::bytes_of;
using testing::plain;

// Appends the lowest byte first whatever the host's byte order: put_u32 turns 0x0A0B0C0D into 0D
// 0C 0B 0A.
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

ClientId id_filled_with(std::uint8_t value) {
    ClientId id{};
    id.fill(value);
    return id;
}

TEST(StoreState, EncodesTheStoredLayoutByteForByte) {
    SnapshotState state;
    ClientState& client = state[id_filled_with(0xAB)];
    // A single client and a single record keep the expected bytes independent of the order in
    // which entries are written.
    client.store.records[bytes_of("k")] = Record{bytes_of("v"), std::nullopt};
    // Each byte of the two numbers differs, so a swapped or dropped byte shows up in the
    // comparison.
    client.store.created_at = Instant{0x0102030405060708, 0x0A0B0C0D};

    std::vector<std::uint8_t> expected;
    put_u64(expected, 1);                       // clients
    expected.insert(expected.end(), 24, 0xAB);  // client id
    put_u64(expected, 0);                       // vault keys
    put_u64(expected, 0);                       // vaults
    put_u64(expected, 1);                       // records
    put_u64(expected, 1);
    expected.push_back('k');
    put_u64(expected, 1);
    expected.push_back('v');
    expected.push_back(0);  // no expiry
    expected.push_back(0);  // no scan frequency
    put_u64(expected, 0x0102030405060708);
    put_u32(expected, 0x0A0B0C0D);
    expected.push_back(0);  // no last scan

    EXPECT_EQ(plain(encode_store_state(state)), expected);
}

TEST(StoreState, RoundTripsEveryField) {
    SnapshotState state;
    ClientState& full = state[id_filled_with(1)];
    full.vault_keys[id_filled_with(7)] = bytes_of("vault key");
    full.vaults[id_filled_with(7)] = Vault{bytes_of("vault key"), {{bytes_of("r1"), bytes_of("secret")}}};
    // An empty value must come back as a present record, not as a missing one.
    full.store.records[bytes_of("tesk-api-key")] = Record{bytes_of(""), std::nullopt};
    full.store.records[bytes_of("expiring")] = Record{bytes_of("x"), Instant{99, 5}};
    full.store.scan_frequency = Duration{60, 0};
    full.store.created_at = Instant{1'700'000'000, 123};
    full.store.last_scan_at = Instant{1'700'000'100, 0};
    // The lookup alone inserts a client with default contents, which covers empty collections and
    // unset optionals.
    state[id_filled_with(2)];

    auto decoded = decode_store_state(encode_store_state(state));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, state);
}

TEST(StoreState, RefusesMalformedStateWithAText) {
    SnapshotState state;
    state[id_filled_with(3)].store.records[bytes_of("key")] = Record{bytes_of("value"), std::nullopt};
    // This encoding has 95 bytes: the record key's length at 56, the key at 64, the value's length
    // at 67, the value at 75, two absent optionals at 80 and 81, the creation time at 82 and the
    // last-scan tag at 94. The offsets in the expected texts follow from this, so changing the
    // sample moves them.
    const Bytes good = encode_store_state(state);

    const auto truncated = Bytes(good.begin(), good.end() - 1);
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes bad_tag = good;
    bad_tag[bad_tag.size() - 1] = 2;  // the last-scan presence byte
    Bytes huge_length = good;
    // Lengths are little-endian, so byte 63 is the highest: 3 becomes 0x7F00000000000003, the
    // 9151314442816847875 in the text. The reported offset, 64, lies just after the length.
    huge_length[8 + 24 + 8 + 8 + 8 + 7] = 0x7F;  // top byte of the record key's length

    const struct {
        const char* name;
        Bytes bytes;
        const char* text;
    } cases[] = {
        {"truncated", truncated, "store state ends early at offset 94"},
        {"trailing bytes", trailing, "store state has 1 unexpected bytes after its end"},
        {"optional tag other than 0 or 1", bad_tag, "invalid optional tag 2 at offset 94"},
        {"byte string longer than the data", huge_length,
         "byte string of 9151314442816847875 bytes at offset 64 runs past the end"},
    };
    for (const auto& c : cases) {
        auto decoded = decode_store_state(c.bytes);
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded.error(), c.text) << c.name;
    }
}

TEST(StoreState, ClientIdIsHmacSha512OfTheNameKeyedWithItself) {
    for (const std::string name : {"tesk-helper", "", "ünïcode client"}) {
        unsigned char mac[64];
        unsigned int length = 0;
        HMAC(EVP_sha512(), name.data(), static_cast<int>(name.size()),
             reinterpret_cast<const unsigned char*>(name.data()), name.size(), mac, &length);
        ASSERT_EQ(length, 64u);
        const ClientId id = client_id_of(name);
        // Compares as many bytes as the id holds, which is the start of the 64-byte MAC.
        EXPECT_TRUE(std::equal(id.begin(), id.end(), mac)) << name;
    }
}

}  // namespace
}  // namespace secure_store
