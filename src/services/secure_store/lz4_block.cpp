/*
 * Packs bytes into a single bare LZ4 block and unpacks such a block again. Packing is left to the
 * LZ4 library, while unpacking is done by hand, one sequence at a time: a token, its literals,
 * then a copy from earlier output. Since the block records no decoded size, the end of the input
 * is what ends decoding, and the output grows as needed.
 */
#include "services/secure_store/lz4_block.h"

#include <lz4.h>

namespace secure_store {
namespace {

constexpr std::size_t kMinimumMatch = 4;

// Reads the extension bytes of a 4-bit length field: each byte adds itself while it is 255.
bool extend_length(std::span<const std::uint8_t> input, std::size_t& position, std::size_t& length) {
    // The nibble's 15 is already in length when this starts. With the following bytes 255 and 10
    // the result is 15 + 255 + 10 = 280; a byte of 0 is valid and ends the field at 15.
    while (true) {
        if (position >= input.size()) {
            return false;
        }
        const std::uint8_t more = input[position++];
        length += more;
        if (more != 255) {
            return true;
        }
    }
}

}  // namespace

Bytes compress_lz4_block(std::span<const std::uint8_t> input) {
    Bytes output(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(input.size()))));
    // The library wants a real pointer even for no input.
    static const char kNothing = 0;
    const char* source = input.empty() ? &kNothing : reinterpret_cast<const char*>(input.data());
    const int written = LZ4_compress_default(source,
                                             reinterpret_cast<char*>(output.data()), static_cast<int>(input.size()),
                                             static_cast<int>(output.size()));
    // Cuts the worst-case buffer down to the bytes used. Empty input still gives one byte, a zero
    // token, which the decoder turns back into empty output.
    output.resize(static_cast<std::size_t>(written));
    return output;
}

std::expected<Bytes, std::string> decompress_lz4_block(std::span<const std::uint8_t> input) {
    static const std::string kUnexpectedEnd = "Unexpected End";
    static const std::string kInvalidDuplicate = "Invalid Duplicate";
    Bytes output;
    output.reserve(input.size() * 2);
    std::size_t position = 0;
    while (position < input.size()) {
        const std::uint8_t token = input[position++];

        std::size_t literal_length = token >> 4;
        if (literal_length == 15 && !extend_length(input, position, literal_length)) {
            return std::unexpected(kUnexpectedEnd);
        }
        // position never exceeds the input size, so this subtraction cannot wrap, whereas adding a
        // huge literal_length to position could.
        if (literal_length > input.size() - position) {
            return std::unexpected(kUnexpectedEnd);
        }
        output.insert(output.end(), input.begin() + static_cast<std::ptrdiff_t>(position),
                      input.begin() + static_cast<std::ptrdiff_t>(position + literal_length));
        position += literal_length;

        // A sequence that ends the input carries literals only, whatever its match nibble says.
        if (position == input.size()) {
            break;
        }
        if (input.size() - position < 2) {
            return std::unexpected(kUnexpectedEnd);
        }
        // The offset is little-endian: bytes 0x34 0x12 mean 0x1234, counted back from the end of
        // the output.
        const std::size_t offset = input[position] | (static_cast<std::size_t>(input[position + 1]) << 8);
        position += 2;
        std::size_t match_length = token & 0x0F;
        if (match_length == 15 && !extend_length(input, position, match_length)) {
            return std::unexpected(kUnexpectedEnd);
        }
        // Matches shorter than four bytes are not encoded, so a nibble of 0 means 4 and an
        // extended 280 means 284.
        match_length += kMinimumMatch;
        if (offset == 0 || offset > output.size()) {
            return std::unexpected(kInvalidDuplicate);
        }
        // Byte by byte, because a match may overlap the bytes it is producing.
        const std::size_t source = output.size() - offset;
        // With output "a", offset 1 and length 5, each step reads the byte the previous one
        // appended, giving five more "a". Indexing from source stays valid when push_back
        // reallocates the output, which a pointer or iterator would not.
        for (std::size_t i = 0; i < match_length; ++i) {
            const std::uint8_t copied = output[source + i];
            output.push_back(copied);
        }
    }
    return output;
}

}  // namespace secure_store
