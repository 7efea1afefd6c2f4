/*
 * Verifies data with libsodium against the texts of a minisign key and signature. Each text passes
 * through decode_outer, which undoes the outer base64, and then through its reader, which splits
 * it into lines, checks the layout and copies out the fixed-size fields. verify_minisign compares
 * the key ids, checks the signature over the data or its hash, and finally checks the second
 * signature, which covers the first one and the trusted comment. The first failure ends the check
 * and returns its text.
 */
#include "minisign.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "text/base64.h"

namespace updater {
namespace {

constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
constexpr const char* kUnexpectedAlgorithm = "Unexpected signature algorithm";
constexpr const char* kDifferentKey = "The signature was created with a different key than the one provided";
constexpr const char* kVerificationFailed = "The signature verification failed";
constexpr const char* kUnsupportedAlgorithm = "This signature algorithm is not supported by this implementation";

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
using KeyId = std::array<std::uint8_t, 8>;

// Minisign writes padded standard base64.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view encoded) {
  return ::text::base64_decode(encoded, ::text::Base64Padding::Padded);
}

// The outer base64 of the build setting or the manifest: its failure is told as the decoder's.
std::expected<std::string, std::string> decode_outer(std::string_view text, std::string_view what) {
  auto bytes = decode_base64(text);
  if (!bytes) return std::unexpected("Invalid base64 encoding of the " + std::string(what));
  return std::string(bytes->begin(), bytes->end());
}

// Splits a file's text into lines; a final line feed is optional, carriage returns are dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b"; an empty
  // text gives no lines, but a blank line before the end counts as one and so changes the totals
  // the readers compare.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

struct PublicKey {
  KeyId key_id;
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key;
};

// `prehashed` tells whether `signature` covers the BLAKE2b-512 digest or the data itself.
// `global_signature` covers the bytes of `signature` followed by `trusted_comment`.
struct Signature {
  bool prehashed = false;
  KeyId key_id;
  std::array<std::uint8_t, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature;
};

std::expected<PublicKey, std::string> read_public_key(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return std::unexpected(kInvalidEncoding);
  const auto bytes = decode_base64(lines[1]);
  // 2 algorithm bytes, 8 of key id and 32 of key make 42; the fixed offsets below depend on this
  // check.
  if (!bytes || bytes->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES) return std::unexpected(kInvalidEncoding);
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::unexpected(kUnexpectedAlgorithm);
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

std::expected<Signature, std::string> read_signature(std::string_view text) {
  const auto lines = lines_of(text);
  // The order is fixed: untrusted comment, signature, trusted comment, global signature.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return std::unexpected(kInvalidEncoding);
  const auto bytes = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  // 2 + 8 + 64 = 74 bytes for the signature line; the global signature is a bare 64 without
  // algorithm or key id.
  if (!bytes || bytes->size() != 2 + 8 + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected(kInvalidEncoding);
  Signature signature;
  // Only the case of the second letter differs: "ED" signs a digest, "Ed" the data. The public key
  // says "Ed" for both.
  if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
    signature.prehashed = true;
  } else if (!((*bytes)[0] == 'E' && (*bytes)[1] == 'd')) {
    return std::unexpected(kUnsupportedAlgorithm);
  }
  std::copy_n(bytes->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(bytes->begin() + 10, crypto_sign_BYTES, signature.signature.begin());
  // The prefix is cut off because the global signature covers only the text after it.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy_n(global->begin(), crypto_sign_BYTES, signature.global_signature.begin());
  return signature;
}

// libsodium reads 64 bytes from `signature` without being told its length, so callers must pass a
// full one; it answers 0 when the signature holds.
bool verify(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

}  // namespace

std::expected<void, std::string> verify_minisign(std::span<const std::uint8_t> data, std::string_view public_key_base64,
                                                 std::string_view signature_base64) {
  // Must precede the other libsodium calls; a repeated call returns 1, which is not a failure.
  if (sodium_init() < 0) return std::unexpected("could not initialise libsodium");
  const auto key_text = decode_outer(public_key_base64, "public key");
  if (!key_text) return std::unexpected(key_text.error());
  const auto signature_text = decode_outer(signature_base64, "signature");
  if (!signature_text) return std::unexpected(signature_text.error());
  const auto key = read_public_key(*key_text);
  if (!key) return std::unexpected(key.error());
  const auto signature = read_signature(*signature_text);
  if (!signature) return std::unexpected(signature.error());
  // The id is only a label that allows a clearer message for a wrong key; the proof comes from the
  // signature checks below.
  if (signature->key_id != key->key_id) return std::unexpected(kDifferentKey);

  if (signature->prehashed) {
    // The full 64 bytes of BLAKE2b: the digest is then verified as the message, so its length must
    // match what the signer used.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    if (!verify(signature->signature, digest, *key)) return std::unexpected(kVerificationFailed);
  } else if (!verify(signature->signature, data, *key)) {
    return std::unexpected(kVerificationFailed);
  }
  // The trusted comment is signed together with the signature, so it cannot be swapped.
  std::vector<std::uint8_t> global_message(signature->signature.begin(), signature->signature.end());
  // Signature first, comment second: another order would give different bytes and fail the check.
  global_message.insert(global_message.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
  if (!verify(signature->global_signature, global_message, *key)) return std::unexpected(kVerificationFailed);
  return {};
}

}  // namespace updater
