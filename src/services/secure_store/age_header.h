#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "services/secure_store/age_failure.h"

namespace secure_store {

inline constexpr std::size_t kAgeSaltSize = 16;
inline constexpr std::size_t kAgeWrappedKeySize = 32;
inline constexpr std::size_t kAgeMacSize = 32;
// The shortest header: a one-digit work factor.
inline constexpr std::size_t kAgeMinimumHeaderSize = 149;

// The header of an age v1 file with exactly one scrypt stanza:
//   age-encryption.org/v1
//   -> scrypt <salt> <work factor>
//   <wrapped file key>
//   --- <mac>
struct AgeHeader {
    std::array<std::uint8_t, kAgeSaltSize> salt{};
    std::uint32_t work_factor = 0;
    std::array<std::uint8_t, kAgeWrappedKeySize> wrapped_file_key{};
    std::array<std::uint8_t, kAgeMacSize> mac{};
    // Bytes covered by the MAC: everything up to and including "---".
    std::size_t mac_input_size = 0;
    // Bytes of the whole header, the last line feed included.
    std::size_t size = 0;
};

// Accepts only the layout above; the work factor is not limited here.
std::expected<AgeHeader, AgeFailure> parse_age_header(std::span<const std::uint8_t> file);

// The header text up to and including "---", which the MAC covers.
std::string format_age_header_for_mac(const AgeHeader& header);

// The header's last part: " " and the MAC in base64, then a line feed.
std::string format_age_header_mac_line_end(const AgeHeader& header);

}  // namespace secure_store
