/*
 * Seals and opens byte strings with AES-256-GCM under one key, which generate draws from OpenSSL's
 * random source. The sealed form is the ciphertext followed by its tag, and encrypt and both
 * decrypt methods rely on that layout. decrypt sizes a buffer and leaves the checks and the cipher
 * work to decrypt_into, which writes into memory the caller provides.
 */
#include "isolation_cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "memory/populate_pages.h"

namespace framework {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The deleter frees the context on each return path, and a failed allocation leaves it null.
CipherContext new_context() { return {EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free}; }

}  // namespace

std::expected<IsolationCipher, std::string> IsolationCipher::generate() {
  std::array<std::uint8_t, kKeySize> key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
    return std::unexpected("failed to generate cryptographically secure keys for the isolation pattern");
  return IsolationCipher(key);
}

// Returns the number of plaintext bytes written; `plain` may be larger than needed but not smaller
// than the ciphertext.
std::expected<std::size_t, std::string> IsolationCipher::decrypt_into(std::span<const std::uint8_t> nonce,
                                                                     std::span<const std::uint8_t> sealed,
                                                                     std::span<const std::uint8_t> associated,
                                                                     std::span<std::uint8_t> plain) const {
  if (nonce.size() != kNonceSize) return std::unexpected("invalid nonce length");
  if (sealed.size() < kTagSize) return std::unexpected("ciphertext too short");
  const auto ciphertext = sealed.first(sealed.size() - kTagSize);
  if (plain.size() < ciphertext.size()) return std::unexpected("no room for the plaintext");
  // The tag is copied because the OpenSSL control call takes a non-const pointer.
  auto tag = std::vector<std::uint8_t>(sealed.end() - kTagSize, sealed.end());
  auto context = new_context();
  // GCM writes nothing in its final step, so the plaintext needs no room beyond the ciphertext's.
  std::uint8_t final_block[kTagSize];
  int written = 0, final_written = 0, associated_written = 0;
  // The order matters: associated data goes in first, with a null output, then the ciphertext,
  // then the expected tag. Authentication happens in the final call, after `plain` has been
  // written, so on an error the caller must discard what the buffer holds.
  if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce.data()) != 1 ||
      (!associated.empty() && EVP_DecryptUpdate(context.get(), nullptr, &associated_written, associated.data(),
                                                static_cast<int>(associated.size())) != 1) ||
      EVP_DecryptUpdate(context.get(), plain.data(), &written, ciphertext.data(), static_cast<int>(ciphertext.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), final_block, &final_written) != 1 || final_written != 0)
    return std::unexpected("aead::Error");
  return static_cast<std::size_t>(written);
}

std::expected<std::vector<std::uint8_t>, std::string> IsolationCipher::decrypt(
    std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> sealed, std::span<const std::uint8_t> associated) const {
  std::vector<std::uint8_t> plain;
  // Input shorter than a tag gets zero room instead of a wrapped size, and decrypt_into then
  // reports it as too short.
  const std::size_t room = sealed.size() >= kTagSize ? sealed.size() - kTagSize : 0;
  plain.reserve(room);
  // This comes after reserve, which fixes the buffer, and before resize, which writes zeros
  // through it.
  memory::populate_pages(plain.data(), plain.capacity());
  plain.resize(room);
  const auto size = decrypt_into(nonce, sealed, associated, plain);
  if (!size) return std::unexpected(size.error());
  plain.resize(*size);
  return plain;
}

// The nonce must be kNonceSize bytes long and must not repeat under the same key, since GCM loses
// its protection when one does. The associated data has to be given again, byte for byte, to
// decrypt.
std::vector<std::uint8_t> IsolationCipher::encrypt(std::span<const std::uint8_t> nonce,
                                                   std::span<const std::uint8_t> plain,
                                                   std::span<const std::uint8_t> associated) const {
  auto context = new_context();
  std::vector<std::uint8_t> sealed(plain.size() + kTagSize);
  int written = 0, final_written = 0, associated_written = 0;
  EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce.data());
  if (!associated.empty())
    EVP_EncryptUpdate(context.get(), nullptr, &associated_written, associated.data(), static_cast<int>(associated.size()));
  EVP_EncryptUpdate(context.get(), sealed.data(), &written, plain.data(), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(context.get(), sealed.data() + written, &final_written);
  // The tag lands right behind the ciphertext: 100 plaintext bytes with a 16-byte tag give 116
  // sealed bytes, with the tag at offset 100.
  EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, sealed.data() + written + final_written);
  return sealed;
}

}  // namespace framework
