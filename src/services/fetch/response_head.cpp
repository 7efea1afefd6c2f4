/*
 * Prepares a response head for the page: builds the JSON answer and provides the UTF-8 check for
 * text that must go into it.
 */
#include "services/fetch/response_head.h"

namespace fetch_service {

nlohmann::json head_to_json(const ResponseHead& head, std::uint32_t body_rid) {
  nlohmann::json headers = nlohmann::json::array();
  // Headers go out as a list of [name, value] pairs, not as an object, so repeated names such as
  // Set-Cookie all survive in order.
  for (const auto& [name, value] : head.headers) headers.push_back({name, value});
  return {{"status", head.status}, {"statusText", head.status_text}, {"url", head.url}, {"headers", headers},
          {"rid", body_rid}};
}

// Decodes each sequence to its code point so that the value can be checked too. For e2 82 ac the
// lead gives length 3 and code 2, and the next bytes make it 0x82, then 0x20ac.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) { ++i; continue; }
    if ((lead & 0xe0) == 0xc0) { length = 2; code = lead & 0x1f; }
    else if ((lead & 0xf0) == 0xe0) { length = 3; code = lead & 0x0f; }
    else if ((lead & 0xf8) == 0xf0) { length = 4; code = lead & 0x07; }
    else return false;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by sequence length: c0 80 decodes to 0, below the 0x80 a two-byte form
    // needs, and is refused.
    if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

}  // namespace fetch_service
