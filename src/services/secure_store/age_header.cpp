/*
 * Parses and writes the text header of an age file with a single scrypt stanza. Parsing moves a
 * Cursor over the file's bytes in strict order, and the first mismatch decides which failure is
 * reported. It also records where the MAC's input ends and where the payload starts, which
 * decrypt_age relies on. Writing is split in two, because the MAC can be computed only from the
 * finished first part. Both directions use the same constants, so they must agree byte for byte.
 */
#include "services/secure_store/age_header.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "text/base64.h"

namespace secure_store {
namespace {

// The prefix is matched apart from the version, so "age-encryption.org/v2" reports an unsupported
// version and not an unknown format.
constexpr std::string_view kFormatPrefix = "age-encryption.org/";
constexpr std::string_view kVersionRest = "v1\n";
constexpr std::string_view kStanzaPrefix = "-> ";
constexpr std::string_view kScryptType = "scrypt";
constexpr std::string_view kMacPrefix = "---";

constexpr AgeFailure kBadFormat{AgeFailureKind::BadAgeFormat};

// Walks the header text; every step either consumes what it expects or reports a miss.
class Cursor {
public:
    // Keeps a view and copies nothing, so the bytes must outlive the cursor and the pieces it
    // returns.
    explicit Cursor(std::span<const std::uint8_t> bytes)
        : text_(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}

    bool take(std::string_view expected) {
        // position_ never passes the end of the text, so substr cannot throw. A miss leaves the
        // position unchanged.
        if (!text_.substr(position_).starts_with(expected)) {
            return false;
        }
        position_ += expected.size();
        return true;
    }

    // Takes characters up to (not including) the first of `stops`, or to the end.
    std::string_view take_until_any(std::string_view stops) {
        // The stop character stays unread, so the caller must take it next; that is how the
        // separators get checked.
        const std::size_t end = text_.find_first_of(stops, position_);
        const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
        const std::string_view taken = text_.substr(position_, stop - position_);
        position_ = stop;
        return taken;
    }

    std::size_t position() const { return position_; }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// Strict standard base64 without padding, as age writes it: the exact length and zero unused bits.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_base64(std::string_view text) {
    // The size check ties the text to its field: 16 bytes correspond to 22 characters and 32 bytes
    // to 43.
    const auto bytes = text::base64_decode(text, text::Base64Padding::Unpadded);
    if (!bytes || bytes->size() != N) {
        return std::nullopt;
    }
    std::array<std::uint8_t, N> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

template <std::size_t N>
std::string encode_base64(const std::array<std::uint8_t, N>& bytes) {
    return text::base64_encode(bytes, text::Base64Padding::Unpadded);
}

// One or two decimal digits without a leading zero.
std::optional<std::uint32_t> parse_work_factor(std::string_view text) {
    // Two digits at most keep the value within 1 to 99, so it cannot overflow. "19" gives 1 x 10 +
    // 9; "0", "07" and "100" are refused.
    if (text.empty() || text.size() > 2 || text.front() == '0') {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
    }
    return value;
}

}  // namespace

std::expected<AgeHeader, AgeFailure> parse_age_header(std::span<const std::uint8_t> file) {
    // Runs before the format is looked at, so a file under 149 bytes reports a bad length whatever
    // it contains.
    if (file.size() < kAgeMinimumHeaderSize) {
        return std::unexpected(AgeFailure{AgeFailureKind::BufferBadLength});
    }
    Cursor cursor(file);
    if (!cursor.take(kFormatPrefix)) {
        return std::unexpected(AgeFailure{AgeFailureKind::UnknownFormat});
    }
    if (!cursor.take(kVersionRest)) {
        return std::unexpected(AgeFailure{AgeFailureKind::UnsupportedAgeVersion});
    }
    if (!cursor.take(kStanzaPrefix)) {
        return std::unexpected(kBadFormat);
    }
    // Checked before the stanza's arguments, so a file for another recipient type is reported as
    // such and not as malformed.
    if (cursor.take_until_any(" \n") != kScryptType) {
        return std::unexpected(AgeFailure{AgeFailureKind::UnsupportedAgeRecipient});
    }

    AgeHeader header;
    if (!cursor.take(" ")) {
        return std::unexpected(kBadFormat);
    }
    const auto salt = decode_base64<kAgeSaltSize>(cursor.take_until_any(" \n"));
    if (!salt || !cursor.take(" ")) {
        return std::unexpected(kBadFormat);
    }
    const auto work_factor = parse_work_factor(cursor.take_until_any(" \n"));
    if (!work_factor || !cursor.take("\n")) {
        return std::unexpected(kBadFormat);
    }
    // Stops only at the line feed, so a space in this line goes to the decoder as part of the key.
    const auto wrapped = decode_base64<kAgeWrappedKeySize>(cursor.take_until_any("\n"));
    if (!wrapped || !cursor.take("\n")) {
        return std::unexpected(kBadFormat);
    }
    if (!cursor.take(kMacPrefix)) {
        return std::unexpected(kBadFormat);
    }
    // Taken right after "---" and before the space, because the MAC covers the text up to exactly
    // here. With a two-digit work factor that is 105 bytes.
    header.mac_input_size = cursor.position();
    if (!cursor.take(" ")) {
        return std::unexpected(kBadFormat);
    }
    const auto mac = decode_base64<kAgeMacSize>(cursor.take_until_any("\n"));
    if (!mac || !cursor.take("\n")) {
        return std::unexpected(kBadFormat);
    }
    header.salt = *salt;
    header.work_factor = *work_factor;
    header.wrapped_file_key = *wrapped;
    header.mac = *mac;
    // The payload nonce starts at this offset.
    header.size = cursor.position();
    return header;
}

// Reads only the salt, work factor and wrapped key, so it can run before header.mac is known. An
// extra space or line feed here would break parsing.
std::string format_age_header_for_mac(const AgeHeader& header) {
    std::string text;
    text += kFormatPrefix;
    text += kVersionRest;
    text += kStanzaPrefix;
    text += kScryptType;
    text += ' ';
    text += encode_base64(header.salt);
    text += ' ';
    text += std::to_string(header.work_factor);
    text += '\n';
    text += encode_base64(header.wrapped_file_key);
    text += '\n';
    text += kMacPrefix;
    return text;
}

// Call it once header.mac is filled; before that it would encode zero bytes.
std::string format_age_header_mac_line_end(const AgeHeader& header) {
    // Appended piece by piece: GCC 12 at -O3 misreads `" " + std::string&&` as an overlapping
    // copy (-Werror=restrict, a known false positive of its string inlining).
    std::string text(1, ' ');
    text += encode_base64(header.mac);
    text += '\n';
    return text;
}

}  // namespace secure_store
