/*
 * Checks the age file layer by sealing data with encrypt_age, opening it with decrypt_age and
 * damaging good files in chosen places. A low work factor keeps the many scrypt runs short. The
 * damaged files are made by replacing text or bytes at known header offsets, so the tests lean on
 * the exact layout that the round-trip test verifies first. A committed file written by the age
 * tool guards against a mistake that writer and reader share.
 */
#include "services/secure_store/age_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "address_space_cap.h"
#include "services/secure_store/age_header.h"
#include "test_support.h"

namespace secure_store {
namespace {

using testing::as_bytes;
using testing::plain;

// Cheap enough for many round trips; the format is the same at every work factor.
constexpr std::uint32_t kTestWorkFactor = 10;
constexpr std::string_view kPassphrase = "correct horse battery staple";
// Plaintext bytes in one full payload chunk; each sealed chunk is 16 bytes longer for its tag.
constexpr std::size_t kChunk = 64 * 1024;

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The first term alone repeats every 256 bytes, which would make all full chunks equal.
        // The second term shifts them apart: byte 0 is 0, while byte 65536 is 261 cut to 8 bits,
        // which is 5, so swapped or repeated chunks are noticed.
        data[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    }
    return data;
}

// 150 bytes is the header size with a two-digit work factor; a shorter file gives what it has.
std::string header_text(const Bytes& file) {
    return std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(file.size(), 150)));
}

TEST(AgeFile, RoundTripsAcrossChunkBoundariesWithTheWrittenLayout) {
    for (const std::size_t size : {0uz, 1uz, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk}) {
        const auto plaintext = pattern(size);
        auto file = encrypt_age(plaintext, as_bytes(kPassphrase), kTestWorkFactor);
        ASSERT_TRUE(file.has_value()) << file.error();

        // Rounds up, except that empty data still takes one chunk. For 65537 bytes this gives 2
        // chunks, and the file holds 150 header bytes, a 16-byte nonce, the data and 32 tag bytes:
        // 65735 in all.
        const std::size_t chunks = size == 0 ? 1 : (size + kChunk - 1) / kChunk;
        EXPECT_EQ(file->size(), 150 + 16 + size + 16 * chunks) << size;
        const std::string header = header_text(*file);
        EXPECT_TRUE(header.starts_with("age-encryption.org/v1\n-> scrypt ")) << header;
        // The version line takes 22 characters and the stanza start 10, so the 22-character salt
        // runs from 32 to 53 and the work factor follows at 54. The wrapped file key fills 58 to
        // 100, its newline is at 101, and the MAC line starts at 102.
        EXPECT_EQ(header.substr(54, 4), " 10\n") << header;
        EXPECT_EQ(header.substr(102, 4), "--- ") << header;
        EXPECT_EQ(header[149], '\n');

        auto opened = decrypt_age(*file, as_bytes(kPassphrase));
        ASSERT_TRUE(opened.has_value()) << describe(opened.error());
        EXPECT_EQ(plain(*opened), plaintext) << size;
    }
}

TEST(AgeFileDeathTest, AScryptWorkAreaThatCannotBeHadIsNotAWrongPassphrase) {
    // Work factor 16: a 64 MiB work area, more than the child below may map.
    const auto file = encrypt_age(pattern(100), as_bytes(kPassphrase), 16);
    ASSERT_TRUE(file.has_value()) << file.error();
    // The cap is set inside the death test's child process, so the limit does not reach the tests
    // that follow. Sealing happens before it, as that needs the same work area. The child exits
    // with 0 only for the exact out-of-memory text.
    EXPECT_EXIT(
        {
            test_support::cap_address_space(16 * 1024 * 1024);
            const auto opened = decrypt_age(*file, as_bytes(kPassphrase));
            std::exit(!opened && describe(opened.error()) == "I/O error: Cannot allocate memory" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AgeFile, ReadsAFileWrittenByTheAgeTool) {
    const auto file = testing::read_file(testing::fixture("age_cli_passphrase.age"));
    auto opened = decrypt_age(file, as_bytes(kPassphrase));
    ASSERT_TRUE(opened.has_value()) << describe(opened.error());
    EXPECT_EQ(plain(*opened), testing::read_file(testing::fixture("age_cli_plaintext.txt")));

    // The same file with another passphrase shows that the successful opening above really
    // depended on it.
    auto wrong = decrypt_age(file, as_bytes("incorrect horse battery staple"));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(describe(wrong.error()), "BadFileKey");
}

// Replaces `from` by `to` once in the text of a file.
Bytes replaced(Bytes file, std::string_view from, std::string_view to) {
    std::string text(file.begin(), file.end());
    const auto at = text.find(from);
    // A non-fatal check, because gtest's ASSERT macros need a function that returns void.
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    return Bytes(text.begin(), text.end());
}

// Each case breaks one thing in an otherwise good file, so the reported kind shows which check met
// it first.
TEST(AgeFile, ReportsEachFailureKindInTheReadersOrder) {
    auto made = encrypt_age(pattern(100), as_bytes(kPassphrase), kTestWorkFactor);
    ASSERT_TRUE(made.has_value());
    const Bytes good = *made;
    const std::string header = header_text(good);
    // 22 characters are 16 salt bytes in unpadded base64, and the 43 of the MAC are 32 bytes.
    const std::string salt = header.substr(32, 22);
    const std::string mac = header.substr(106, 43);
    const auto with_byte = [&](std::size_t at, std::uint8_t value) {
        Bytes file = good;
        file[at] = value;
        return file;
    };
    // A MAC with one character changed; both are letters whose low bits base64 keeps.
    std::string other_mac = mac;
    // Only the first character changes, so the MAC still decodes and the failure is BadHeaderMac,
    // not BadAgeFormat.
    other_mac[0] = other_mac[0] == 'A' ? 'B' : 'A';

    // The empty-last-chunk case appends 65536 + 32 zero bytes: a full chunk with its tag, then a
    // bare 16-byte tag. Zeros would not authenticate either, so BufferBadLength instead of
    // BadChunk shows that lengths are judged first. The three-digit case overwrites the newline
    // too, which keeps the file length unchanged.
    const struct {
        const char* name;
        Bytes file;
        std::string_view passphrase;
        std::string failure;
    } cases[] = {
        {"shorter than any header", Bytes(good.begin(), good.begin() + 148), kPassphrase, "BufferBadLength"},
        {"payload without a whole tag", Bytes(good.begin(), good.begin() + 150 + 16 + 15), kPassphrase, "BufferBadLength"},
        {"empty last chunk after a full one",
         [&] { Bytes file(good.begin(), good.begin() + 150 + 16); file.resize(file.size() + kChunk + 32); return file; }(),
         kPassphrase, "BufferBadLength"},
        {"not an age file", replaced(good, "age-encryption.org/", "xge-encryption.org/"), kPassphrase, "UnknownFormat"},
        {"another age version", replaced(good, "org/v1\n", "org/v2\n"), kPassphrase, "UnsupportedAgeVersion"},
        {"another recipient type", replaced(good, "-> scrypt ", "-> X25519 "), kPassphrase, "UnsupportedAgeRecipient"},
        {"salt not base64", replaced(good, salt, std::string(22, '!')), kPassphrase, "BadAgeFormat"},
        {"work factor with a leading zero", replaced(good, " 10\n", " 09\n"), kPassphrase, "BadAgeFormat"},
        {"work factor of three digits", replaced(good, " 10\n", " 100"), kPassphrase, "BadAgeFormat"},
        {"mac line without its mark", replaced(good, "\n--- ", "\n-+- "), kPassphrase, "BadAgeFormat"},
        {"work factor above the limit", replaced(good, " 10\n", " 24\n"), kPassphrase,
         "WorkFactorTooBig { required: 24, allowed: 23 }"},
        {"wrong passphrase", good, "another passphrase", "BadFileKey"},
        {"changed header mac", replaced(good, mac, other_mac), kPassphrase, "BadHeaderMac"},
        {"changed payload", with_byte(good.size() - 1, static_cast<std::uint8_t>(good.back() ^ 1)), kPassphrase, "BadChunk"},
    };
    for (const auto& c : cases) {
        auto opened = decrypt_age(c.file, as_bytes(c.passphrase));
        ASSERT_FALSE(opened.has_value()) << c.name;
        EXPECT_EQ(describe(opened.error()), c.failure) << c.name;
    }
}

TEST(AgeFile, AcceptsEveryWorkFactorUpToTheLimit) {
    // The header of work factors 1 to 23 parses; running scrypt at the high ones is left to the
    // snapshot tests, since 2^23 needs 8 GiB.
    auto made = encrypt_age(pattern(10), as_bytes(kPassphrase), kTestWorkFactor);
    ASSERT_TRUE(made.has_value());
    for (std::uint32_t work_factor = 1; work_factor <= 23; ++work_factor) {
        const Bytes file = replaced(*made, " 10\n", " " + std::to_string(work_factor) + "\n");
        auto header = parse_age_header(file);
        ASSERT_TRUE(header.has_value()) << work_factor;
        EXPECT_EQ(header->work_factor, work_factor);
        // Work factors 1 to 9 have one digit, so the header loses a byte. The MAC no longer fits
        // the edited text, yet parsing succeeds: parse_age_header reads the fields without
        // verifying them.
        EXPECT_EQ(header->size, work_factor < 10 ? 149u : 150u);
    }
    // Opening at a work factor other than the one written is a wrong key, not a format error.
    auto wrong = decrypt_age(replaced(*made, " 10\n", " 9\n"), as_bytes(kPassphrase));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(describe(wrong.error()), "BadFileKey");
}

}  // namespace
}  // namespace secure_store
