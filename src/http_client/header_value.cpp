/*
 * Tests a header value one byte at a time; an empty value passes.
 */
#include "http_client/header_value.h"

#include <algorithm>

namespace http_client {

bool is_valid_header_value(std::string_view value) {
  return std::ranges::all_of(value, [](char raw) {
    // Where char is signed, bytes from 128 up would otherwise compare as negative and fail.
    const auto c = static_cast<unsigned char>(raw);
    return c == '\t' || (c >= 0x20 && c != 0x7f);
  });
}

}  // namespace http_client
