/*
 * Checks the LZ4 block reader and writer, first with blocks built by hand and then against the
 * reference library in both directions. The handmade blocks pin single rules of the format,
 * including endings that the reference decoder refuses and the exact error text of malformed
 * input. Generated data then covers longer inputs, and a committed block gives a fixed point that
 * does not change with the installed library.
 */
#include "services/secure_store/lz4_block.h"

#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>

#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace secure_store {
namespace {

using testing::plain;

std::vector<std::uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Mixed data: runs, repeated phrases and noise, so that every kind of sequence occurs.
std::vector<std::uint8_t> mixed_data(std::size_t size) {
    std::vector<std::uint8_t> data;
    // A fixed start value makes the data the same on each run, so a failure can be repeated; the
    // unsigned arithmetic wraps by definition.
    std::uint32_t state = 12345;
    while (data.size() < size) {
        state = state * 1103515245 + 12345;
        switch ((state >> 16) % 4) {
            // Runs reach 299 bytes, well past what a token's four-bit length can hold, so length
            // extension bytes occur as well.
            case 0: data.insert(data.end(), (state >> 8) % 300, 'x'); break;
            case 1: for (char c : std::string("secure store snapshot ")) data.push_back(static_cast<std::uint8_t>(c)); break;
            default: data.push_back(static_cast<std::uint8_t>(state >> 24)); break;
        }
    }
    // The last run or phrase may overshoot the wanted size and is cut here.
    data.resize(size);
    return data;
}

struct Decodes {
    const char* name;
    std::vector<std::uint8_t> block;
    std::vector<std::uint8_t> expected;
};

TEST(Lz4Block, DecodesSequencesIncludingEndingsStandardDecodersRefuse) {
    // A token holds the literal count in its high four bits and the match length less 4 in its low
    // four, and offsets are two bytes, low byte first. So 0x40 copies "abcd", then offset 4 with
    // length 4 repeats it. In the overlapping case 0x1F gives one literal and a match of 15 + 5 +
    // 4 = 24 bytes at offset 1, each copied byte feeding the next: 25 in all.
    const std::vector<Decodes> cases = {
        {"empty block", {}, {}},
        {"empty final literal run only", {0x00}, {}},
        {"match ending at the last byte, then an empty literal run",
         {0x40, 'a', 'b', 'c', 'd', 0x04, 0x00, 0x00}, text_bytes("abcdabcd")},
        {"block ending right after a match", {0x40, 'a', 'b', 'c', 'd', 0x04, 0x00}, text_bytes("abcdabcd")},
        {"overlapping match with a length extension", {0x1F, 'x', 0x01, 0x00, 0x05, 0x00}, text_bytes(std::string(25, 'x'))},
        {"literal run with extension bytes",
         [] {
             // The literal length is 15 from the token, plus 255, plus 10, which makes 280. A byte
             // of 255 means that another length byte follows, and 10 ends the chain.
             std::vector<std::uint8_t> block{0xF0, 0xFF, 0x0A};
             block.insert(block.end(), 280, 'L');
             return block;
         }(),
         text_bytes(std::string(280, 'L'))},
    };
    for (const auto& c : cases) {
        auto decoded = decompress_lz4_block(c.block);
        ASSERT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error();
        EXPECT_EQ(plain(*decoded), c.expected) << c.name;
    }

    // The reference decoder refuses the first non-standard ending, which is why the reader is our own.
    const auto& odd = cases[2].block;
    // 64 bytes are ample for the 8 decoded ones, so the refusal comes from the block's ending and
    // not from lack of room. The index above depends on the order of the cases.
    std::vector<char> out(64);
    EXPECT_LT(LZ4_decompress_safe(reinterpret_cast<const char*>(odd.data()), out.data(), static_cast<int>(odd.size()),
                                  static_cast<int>(out.size())),
              0);
}

TEST(Lz4Block, RefusesMalformedBlocksWithTheirKind) {
    // The first four blocks stop before something their token promised, such as three literals
    // with one present. The last two have their offset but it points nowhere: zero would copy a
    // byte from itself, and 2 reaches before the single byte written so far.
    const struct {
        const char* name;
        std::vector<std::uint8_t> block;
        const char* failure;
    } cases[] = {
        {"literal run past the end", {0x30, 'a'}, "Unexpected End"},
        {"literal length extension missing", {0xF0}, "Unexpected End"},
        {"half an offset", {0x10, 'a', 0x01}, "Unexpected End"},
        {"match length extension missing", {0x1F, 'a', 0x01, 0x00}, "Unexpected End"},
        {"offset zero", {0x10, 'a', 0x00, 0x00}, "Invalid Duplicate"},
        {"offset before the start of the output", {0x10, 'a', 0x02, 0x00}, "Invalid Duplicate"},
    };
    for (const auto& c : cases) {
        auto decoded = decompress_lz4_block(c.block);
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded.error(), c.failure) << c.name;
    }
}

TEST(Lz4Block, DecodesBlocksOfTheReferenceLibrary) {
    using Compressor = std::function<int(const char*, char*, int, int)>;
    // The lambdas bring the library's differing signatures to one shape: the fast variant also
    // takes an acceleration, the high-compression one a level.
    const std::vector<std::pair<const char*, Compressor>> compressors = {
        {"default", [](const char* in, char* out, int size, int capacity) { return LZ4_compress_default(in, out, size, capacity); }},
        {"fast", [](const char* in, char* out, int size, int capacity) { return LZ4_compress_fast(in, out, size, capacity, 8); }},
        {"high compression", [](const char* in, char* out, int size, int capacity) { return LZ4_compress_HC(in, out, size, capacity, LZ4HC_CLEVEL_MAX); }},
    };
    // 13 bytes is the shortest input in which LZ4 may place a match, and 300,000 goes beyond the
    // 65,535 bytes an offset can reach back.
    for (const std::size_t size : {0uz, 1uz, 13uz, 4'096uz, 300'000uz}) {
        const auto input = mixed_data(size);
        for (const auto& [name, compress] : compressors) {
            std::vector<char> block(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(size))) + 1);
            // The library wants a real pointer even for no input.
            const char* source = input.empty() ? "" : reinterpret_cast<const char*>(input.data());
            const int written = compress(source, block.data(),
                                         static_cast<int>(size), static_cast<int>(block.size()));
            // Even empty input yields one token byte, so zero can only mean that the compressor
            // failed.
            ASSERT_GT(written, 0);
            auto decoded = decompress_lz4_block(
                {reinterpret_cast<const std::uint8_t*>(block.data()), static_cast<std::size_t>(written)});
            ASSERT_TRUE(decoded.has_value()) << name << " " << size << ": " << decoded.error();
            EXPECT_EQ(plain(*decoded), input) << name << " " << size;
        }
    }

    // A block made once by the reference library and kept, so the check does not depend on its version.
    auto decoded = decompress_lz4_block(testing::read_file(testing::fixture("lz4_reference.block")));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(plain(*decoded), testing::read_file(testing::fixture("lz4_reference.txt")));
}

TEST(Lz4Block, OwnBlocksDecodeWithOursAndTheReference) {
    for (const std::size_t size : {0uz, 7uz, 70'000uz}) {
        const auto input = mixed_data(size);
        const Bytes block = compress_lz4_block(input);
        auto ours = decompress_lz4_block(block);
        ASSERT_TRUE(ours.has_value()) << ours.error();
        EXPECT_EQ(plain(*ours), input);

        // The spare byte gives the decoder a real buffer when the size is 0, and lets the next
        // check catch a block that decodes to one byte too many.
        std::vector<char> theirs(size + 1);
        const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), theirs.data(),
                                                static_cast<int>(block.size()), static_cast<int>(theirs.size()));
        ASSERT_EQ(decoded, static_cast<int>(size));
        EXPECT_TRUE(std::equal(input.begin(), input.end(), reinterpret_cast<const std::uint8_t*>(theirs.data())));
    }
}

}  // namespace
}  // namespace secure_store
