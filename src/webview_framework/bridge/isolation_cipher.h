#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace framework {

// AES-256-GCM with a key made at each start: the isolation frame encrypts every page message
// with it, and the shell accepts only what decrypts.
class IsolationCipher {
 public:
  static constexpr std::size_t kKeySize = 32;
  static constexpr std::size_t kNonceSize = 12;
  static constexpr std::size_t kTagSize = 16;

  // Fails when the system's random source fails.
  static std::expected<IsolationCipher, std::string> generate();
  explicit IsolationCipher(const std::array<std::uint8_t, kKeySize>& key) : key_(key) {}

  const std::array<std::uint8_t, kKeySize>& key() const { return key_; }

  // `sealed` is the ciphertext followed by its 16-byte tag; `associated` is authenticated, not encrypted.
  std::expected<std::vector<std::uint8_t>, std::string> decrypt(std::span<const std::uint8_t> nonce,
                                                                std::span<const std::uint8_t> sealed,
                                                                std::span<const std::uint8_t> associated = {}) const;
  // Decrypts into `plain`, which must have room for the ciphertext (`sealed` less its tag); answers
  // the plaintext's size. What `plain` holds after a failure is not to be used.
  std::expected<std::size_t, std::string> decrypt_into(std::span<const std::uint8_t> nonce,
                                                       std::span<const std::uint8_t> sealed,
                                                       std::span<const std::uint8_t> associated,
                                                       std::span<std::uint8_t> plain) const;
  // Used by tests to play the frame's part.
  std::vector<std::uint8_t> encrypt(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> plain,
                                    std::span<const std::uint8_t> associated = {}) const;

 private:
  std::array<std::uint8_t, kKeySize> key_;
};

}  // namespace framework
