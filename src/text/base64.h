#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Base64 of the standard alphabet ("+" and "/"), the one codec of the program.
enum class Base64Padding { Padded, Unpadded };

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Padding padding);

// Strict decoding: only the alphabet, exactly the padding asked for, and zero unused bits, so each
// byte sequence has one text (age headers must round-trip byte for byte).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Padding padding);

// The web's forgiving decoding (data: URLs, atob): ASCII whitespace is ignored and padding is
// optional; leftover bits are dropped.
std::optional<std::vector<std::uint8_t>> forgiving_base64_decode(std::string_view text);

}  // namespace text
