#pragma once

#include <string>
#include <string_view>

namespace text {

// The value of a hexadecimal digit, or -1.
inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes into the bytes they stand for; a "%" not followed by two hex digits stays as
// it is, as browsers do. The result may be any bytes, valid UTF-8 or not.
inline std::string percent_decode(std::string_view encoded) {
  std::string decoded;
  decoded.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const int high = encoded[i] == '%' && i + 2 < encoded.size() ? hex_digit_value(encoded[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit_value(encoded[i + 2]) : -1;
    if (low < 0) {
      decoded.push_back(encoded[i]);
      continue;
    }
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return decoded;
}

}  // namespace text
