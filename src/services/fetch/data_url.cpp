#include "services/fetch/data_url.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "text/percent_decode.h"

namespace fetch_service {
namespace {

bool is_ascii_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_whitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

int base64_value(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Forgiving base64: whitespace ignored, padding optional, leftover bits must be zero-sized.
std::optional<std::vector<std::uint8_t>> base64_decode(const std::vector<std::uint8_t>& input) {
  std::vector<std::uint8_t> text;
  for (std::uint8_t c : input) {
    if (!is_ascii_whitespace(static_cast<char>(c))) text.push_back(c);
  }
  if (text.size() % 4 == 0) {
    for (int i = 0; i < 2 && !text.empty() && text.back() == '='; ++i) text.pop_back();
  }
  if (text.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::uint8_t c : text) {
    const int value = base64_value(c);
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
    }
  }
  return bytes;
}

}  // namespace

std::expected<DataUrl, std::string> decode_data_url(std::string_view url) {
  if (url.size() < 5 || !iequals(url.substr(0, 5), "data:")) return std::unexpected(std::string(kDataUrlUnparsable));
  std::string_view rest = url.substr(5);
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  const auto comma = rest.find(',');
  if (comma == std::string_view::npos) return std::unexpected(std::string(kDataUrlUnparsable));

  std::string_view meta = trim(rest.substr(0, comma));
  bool base64 = false;
  if (const auto semicolon = meta.rfind(';'); semicolon != std::string_view::npos &&
                                              iequals(trim(meta.substr(semicolon + 1)), "base64")) {
    base64 = true;
    meta = trim(meta.substr(0, semicolon));
  }
  std::string media_type(meta);
  if (media_type.starts_with(';')) media_type = "text/plain" + media_type;
  if (media_type.find('/') == std::string::npos) media_type = "text/plain;charset=US-ASCII";

  const std::string unescaped = text::percent_decode(rest.substr(comma + 1));
  std::vector<std::uint8_t> body(unescaped.begin(), unescaped.end());
  if (base64) {
    auto decoded = base64_decode(body);
    if (!decoded) return std::unexpected(std::string(kDataUrlUndecodable));
    body = std::move(*decoded);
  }
  return DataUrl{std::move(media_type), std::move(body)};
}

}  // namespace fetch_service
