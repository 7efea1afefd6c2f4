/*
 * Encrypts and decrypts whole age files in memory, using a passphrase. scrypt turns the passphrase
 * into a wrap key, which seals a random file key; HKDF then derives from that file key both the
 * header's MAC key and the payload's stream key. The payload is sealed chunk by chunk under nonces
 * built from the chunk's index and a last-chunk flag. Both directions share the derivation
 * helpers, so a change to one of them makes existing files unreadable. Decryption checks sizes and
 * the work factor first, then the wrapped key, the MAC and finally the chunks.
 */
#include "services/secure_store/age_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include <sodium.h>

#include "services/secure_store/age_header.h"

namespace secure_store {
namespace {

constexpr std::size_t kFileKeySize = 16;
constexpr std::size_t kPayloadNonceSize = 16;
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr std::size_t kTagSize = crypto_aead_chacha20poly1305_ietf_ABYTES;
// Each sealed chunk carries its own tag, so a full one takes 65536 + 16 = 65552 bytes in the file.
constexpr std::size_t kSealedChunkSize = kChunkSize + kTagSize;
constexpr std::uint32_t kScryptR = 8;
constexpr std::uint32_t kScryptP = 1;
constexpr std::string_view kScryptSaltLabel = "age-encryption.org/v1/scrypt";

using Key32 = SecretArray<32>;
using FileKey = SecretArray<kFileKeySize>;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Uses the init/update/final form because it accepts a key of any length, which the HKDF salt
// needs: 16 bytes for the payload key, none for the MAC key.
void hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message,
                 std::span<std::uint8_t, 32> out) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key.data(), key.size());
    crypto_auth_hmacsha256_update(&state, message.data(), message.size());
    crypto_auth_hmacsha256_final(&state, out.data());
    // The state is derived from the key, so it is wiped like the key itself.
    sodium_memzero(&state, sizeof state);
}

// HKDF-SHA256 (RFC 5869) with one block of output, which is all age ever asks for.
void hkdf_sha256(std::span<const std::uint8_t> input_key, std::span<const std::uint8_t> salt, std::string_view info,
                 Key32& out) {
    // Extract step: the salt is the HMAC key and the input key is the message. Swapping them would
    // give different keys.
    Key32 pseudo_random_key;
    hmac_sha256(salt, input_key, pseudo_random_key.bytes);
    std::array<std::uint8_t, 64> expand_input{};
    std::memcpy(expand_input.data(), info.data(), info.size());
    // The expand step hashes info followed by the block number 1. info must fit in 63 bytes to
    // leave room for that byte; "payload" gives 8 bytes of input.
    expand_input[info.size()] = 0x01;
    hmac_sha256(pseudo_random_key.bytes, std::span(expand_input).first(info.size() + 1), out.bytes);
}

// scrypt(passphrase, "age-encryption.org/v1/scrypt" || salt, N = 2^work_factor, r = 8, p = 1).
bool derive_wrap_key(std::span<const std::uint8_t> passphrase, const std::array<std::uint8_t, kAgeSaltSize>& salt,
                     std::uint32_t work_factor, Key32& wrap_key) {
    // The label takes 28 bytes and the salt 16, so scrypt gets a 44-byte salt. The header stores
    // just the 16 random bytes.
    std::array<std::uint8_t, kScryptSaltLabel.size() + kAgeSaltSize> scrypt_salt{};
    std::memcpy(scrypt_salt.data(), kScryptSaltLabel.data(), kScryptSaltLabel.size());
    std::memcpy(scrypt_salt.data() + kScryptSaltLabel.size(), salt.data(), salt.size());
    // N is shifted as a 64-bit value, so work_factor must stay below 64. Memory grows with it: 19
    // needs 128 x 8 x 2^19 bytes, which is 512 MiB.
    return crypto_pwhash_scryptsalsa208sha256_ll(passphrase.data(), passphrase.size(), scrypt_salt.data(),
                                                 scrypt_salt.size(), std::uint64_t{1} << work_factor, kScryptR,
                                                 kScryptP, wrap_key.data(), wrap_key.size()) == 0;
}

// The STREAM nonce: an 11-byte big-endian chunk counter and a flag for the last chunk.
std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> chunk_nonce(std::uint64_t counter, bool last) {
    std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> nonce{};
    // Bytes 10 down to 3 take the whole 64-bit counter, lowest byte last, and bytes 0 to 2 stay
    // zero. Counter 258 sets byte 10 to 2 and byte 9 to 1.
    for (int i = 10; i >= 3; --i) {
        nonce[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter & 0xFF);
        counter >>= 8;
    }
    nonce[11] = last ? 0x01 : 0x00;
    return nonce;
}

// The nonce stored before the chunks serves as HKDF salt, so the stream key depends on it as well
// as on the file key.
void payload_key(const FileKey& file_key, std::span<const std::uint8_t> nonce, Key32& key) {
    hkdf_sha256(file_key.bytes, nonce, "payload", key);
}

// An empty salt is part of this derivation. HMAC pads its key with zeros, so it equals the 32 zero
// bytes that HKDF prescribes when no salt is given.
void header_mac(const FileKey& file_key, std::string_view mac_input, std::array<std::uint8_t, kAgeMacSize>& mac) {
    Key32 mac_key;
    hkdf_sha256(file_key.bytes, {}, "header", mac_key);
    hmac_sha256(mac_key.bytes, as_bytes(mac_input), mac);
}

// How many chunks a sealed payload of this size holds; 0 when no valid chunking gives it.
// Only the last chunk may be short, and it may be empty only when it is the only one.
std::size_t chunk_count(std::size_t sealed_size) {
    // Size 0 gives 0, as even an empty plaintext has a tag. Size 16 gives 1, the lone empty chunk;
    // 65552 gives 1; 65568 gives 0, because an empty chunk would follow a full one; 65569 gives 2.
    const std::size_t full = sealed_size / kSealedChunkSize;
    const std::size_t rest = sealed_size % kSealedChunkSize;
    if (rest == 0) {
        return full;
    }
    if (rest < kTagSize || (rest == kTagSize && full > 0)) {
        return 0;
    }
    return full + 1;
}

}  // namespace

std::expected<Bytes, std::string> encrypt_age(std::span<const std::uint8_t> plaintext,
                                              std::span<const std::uint8_t> passphrase, std::uint32_t work_factor) {
    // Must come before the first randombytes_buf. sodium_init returns 1 when the library is
    // already initialised, so only a negative result is a failure.
    if (sodium_init() < 0) {
        return std::unexpected("I/O error: the random source is unavailable");
    }
    // A new file key and payload nonce give this file its own stream key, which is why chunk
    // counters can start at 0 again.
    FileKey file_key;
    randombytes_buf(file_key.data(), file_key.size());
    AgeHeader header;
    header.work_factor = work_factor;
    randombytes_buf(header.salt.data(), header.salt.size());

    Key32 wrap_key;
    if (!derive_wrap_key(passphrase, header.salt, work_factor, wrap_key)) {
        return std::unexpected(std::string("I/O error: ") + std::strerror(errno));
    }
    // A fixed all-zero nonce serves here because the wrap key comes from a fresh salt and seals a
    // single message. The 16-byte file key plus its tag fills the 32-byte wrapped_file_key.
    const auto zero_nonce = chunk_nonce(0, false);
    crypto_aead_chacha20poly1305_ietf_encrypt(header.wrapped_file_key.data(), nullptr, file_key.data(),
                                              file_key.size(), nullptr, 0, nullptr, zero_nonce.data(),
                                              wrap_key.data());
    // The salt, work factor and wrapped key must be set by now, since the MAC covers their text.
    // The MAC line is formatted only after header.mac is filled.
    const std::string mac_input = format_age_header_for_mac(header);
    header_mac(file_key, mac_input, header.mac);
    const std::string mac_line_end = format_age_header_mac_line_end(header);

    std::array<std::uint8_t, kPayloadNonceSize> nonce{};
    randombytes_buf(nonce.data(), nonce.size());
    Key32 stream_key;
    payload_key(file_key, nonce, stream_key);

    // Rounds up: 65536 bytes make 1 chunk and 65537 make 2. Empty input still gets one chunk, so
    // that there is a tag to verify.
    const std::size_t chunks = plaintext.empty() ? 1 : (plaintext.size() + kChunkSize - 1) / kChunkSize;
    Bytes file;
    // This is the exact final size, so the inserts and resizes below do not move the buffer.
    file.reserve(mac_input.size() + mac_line_end.size() + nonce.size() + plaintext.size() + chunks * kTagSize);
    file.insert(file.end(), mac_input.begin(), mac_input.end());
    file.insert(file.end(), mac_line_end.begin(), mac_line_end.end());
    file.insert(file.end(), nonce.begin(), nonce.end());
    for (std::size_t index = 0; index < chunks; ++index) {
        const auto chunk = plaintext.subspan(index * kChunkSize,
                                             std::min(kChunkSize, plaintext.size() - index * kChunkSize));
        const auto chunk_nonce_bytes = chunk_nonce(index, index + 1 == chunks);
        const std::size_t start = file.size();
        file.resize(start + chunk.size() + kTagSize);
        crypto_aead_chacha20poly1305_ietf_encrypt(file.data() + start, nullptr, chunk.data(), chunk.size(), nullptr, 0,
                                                  nullptr, chunk_nonce_bytes.data(), stream_key.data());
    }
    return file;
}

std::expected<Bytes, AgeFailure> decrypt_age(std::span<const std::uint8_t> file,
                                             std::span<const std::uint8_t> passphrase,
                                             std::uint32_t maximum_work_factor) {
    auto header = parse_age_header(file);
    if (!header) {
        return std::unexpected(header.error());
    }
    // parse_age_header succeeded, so header->size lies within the file. The size check rejects an
    // impossible payload before any costly scrypt work.
    const auto payload = file.subspan(header->size);
    if (payload.size() < kPayloadNonceSize || chunk_count(payload.size() - kPayloadNonceSize) == 0) {
        return std::unexpected(AgeFailure{AgeFailureKind::BufferBadLength});
    }
    // Must precede derive_wrap_key: the parser lets through factors up to 99, and the factor sets
    // how much memory and time scrypt takes. A file asking for 24 against a limit of 23 fails with
    // those two numbers.
    if (header->work_factor > maximum_work_factor) {
        return std::unexpected(
            AgeFailure{AgeFailureKind::WorkFactorTooBig, header->work_factor, maximum_work_factor});
    }
    if (sodium_init() < 0) {
        return std::unexpected(AgeFailure{AgeFailureKind::BadFileKey});
    }

    Key32 wrap_key;
    FileKey file_key;
    const auto zero_nonce = chunk_nonce(0, false);
    // scrypt fails only when its work area (128 x r x N bytes) cannot be had: that says nothing
    // about the password, so it must not read as a wrong one.
    errno = 0;
    if (!derive_wrap_key(passphrase, header->salt, header->work_factor, wrap_key)) {
        return std::unexpected(AgeFailure{AgeFailureKind::WorkAreaUnavailable,
                                          static_cast<std::uint64_t>(errno != 0 ? errno : ENOMEM)});
    }
    // The tag fails to match when the passphrase is wrong, and equally when the salt, work factor
    // or wrapped key was altered; the two cases cannot be told apart.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(file_key.data(), nullptr, nullptr, header->wrapped_file_key.data(),
                                                  header->wrapped_file_key.size(), nullptr, 0, zero_nonce.data(),
                                                  wrap_key.data()) != 0) {
        return std::unexpected(AgeFailure{AgeFailureKind::BadFileKey});
    }

    std::array<std::uint8_t, kAgeMacSize> expected_mac{};
    // The MAC is checked over the file's own bytes, not over re-formatted text. Its key comes from
    // the file key, so this cannot happen before unwrapping.
    const std::string_view mac_input(reinterpret_cast<const char*>(file.data()), header->mac_input_size);
    header_mac(file_key, mac_input, expected_mac);
    if (sodium_memcmp(expected_mac.data(), header->mac.data(), kAgeMacSize) != 0) {
        return std::unexpected(AgeFailure{AgeFailureKind::BadHeaderMac});
    }

    const auto nonce = payload.first(kPayloadNonceSize);
    const auto sealed = payload.subspan(kPayloadNonceSize);
    Key32 stream_key;
    payload_key(file_key, nonce, stream_key);
    const std::size_t chunks = chunk_count(sealed.size());
    // The count is not 0 after the check above, and each chunk has a full tag, so the subtraction
    // cannot wrap. 65569 sealed bytes in 2 chunks leave 65537.
    Bytes plaintext(sealed.size() - chunks * kTagSize);
    for (std::size_t index = 0; index < chunks; ++index) {
        const auto chunk = sealed.subspan(index * kSealedChunkSize,
                                          std::min(kSealedChunkSize, sealed.size() - index * kSealedChunkSize));
        // The last flag exposes truncation: if the file is cut at a chunk boundary, the chunk now
        // at the end was sealed with flag 0 and fails under flag 1.
        const auto chunk_nonce_bytes = chunk_nonce(index, index + 1 == chunks);
        if (crypto_aead_chacha20poly1305_ietf_decrypt(plaintext.data() + index * kChunkSize, nullptr, nullptr,
                                                      chunk.data(), chunk.size(), nullptr, 0,
                                                      chunk_nonce_bytes.data(), stream_key.data()) != 0) {
            // Chunks already decrypted are not returned; the Bytes allocator wipes them as the
            // buffer is freed.
            return std::unexpected(AgeFailure{AgeFailureKind::BadChunk});
        }
    }
    return plaintext;
}

}  // namespace secure_store
