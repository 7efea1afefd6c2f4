/*
 * Converts between bytes and base64 text, with one encoder and two decoders. Both decoders deal
 * with padding first and then share decode_digits, which reports the unused bits at the end. The
 * strict decoder rejects text where those bits are not zero, while the forgiving one ignores them.
 */
#include "text/base64.h"

#include "text/ascii.h"

namespace text {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes alphabet characters only; `leftover` receives the bits past the last whole byte.
std::optional<std::vector<std::uint8_t>> decode_digits(std::string_view digits, std::uint32_t& leftover) {
  // One digit past a group of four carries 6 bits, too few for a byte.
  if (digits.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(digits.size() / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : digits) {
    const int value = value_of(c);
    if (value < 0) return std::nullopt;
    // Used bits are never cleared; they shift out at the top of the unsigned buffer, and `bits`
    // counts those still pending.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
    }
  }
  // "QQ" gives 1040: byte 65 and leftover 0. "QR" gives 1041: the same byte, but leftover 1.
  leftover = buffer & ((1u << bits) - 1);
  return bytes;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Padding padding) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero: the single byte 0x41 makes 0x410000, whose top two digits give
    // "QQ", then "==" when padded.
    const std::uint32_t group = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    if (rest == 2) text += kAlphabet[(group >> 6) & 63];
    if (padding == Base64Padding::Padded) text.append(3 - rest, '=');
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Padding padding) {
  if (padding == Base64Padding::Padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two are removed, so "A===" still holds a "=" and fails in decode_digits.
    for (int i = 0; i < 2 && text.ends_with('='); ++i) text.remove_suffix(1);
  }
  std::uint32_t leftover = 0;
  auto bytes = decode_digits(text, leftover);
  if (!bytes || leftover != 0) return std::nullopt;
  return bytes;
}

std::optional<std::vector<std::uint8_t>> forgiving_base64_decode(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (const char c : text) {
    if (kAsciiWhitespace.find(c) == std::string_view::npos) digits += c;
  }
  // Padding is dropped only from a full multiple of four: "QQ" and "QQ==" decode, "QQ=" fails.
  if (digits.size() % 4 == 0) {
    for (int i = 0; i < 2 && digits.ends_with('='); ++i) digits.pop_back();
  }
  std::uint32_t leftover = 0;
  return decode_digits(digits, leftover);
}

}  // namespace text
