#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace updater {

// Checks `data` against a minisign signature and public key, both given as the base64 of their
// files' text (as the build carries the key and the release manifest the signature). Accepts the
// prehashed (BLAKE2b-512) and the legacy algorithm; the trusted comment's signature must hold too.
std::expected<void, std::string> verify_minisign(std::span<const std::uint8_t> data, std::string_view public_key_base64,
                                                 std::string_view signature_base64);

}  // namespace updater
