#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "services/secure_store/age_failure.h"
#include "services/secure_store/bytes.h"

namespace secure_store {

// log2 of scrypt's N: what snapshots are written with, and the most a reader accepts.
inline constexpr std::uint32_t kAgeWrittenWorkFactor = 19;
inline constexpr std::uint32_t kAgeMaximumWorkFactor = 23;

// An age v1 file with one scrypt stanza for `passphrase`, the payload in 64 KiB chunks.
// Fails with "I/O error: " and the system's text.
std::expected<Bytes, std::string> encrypt_age(std::span<const std::uint8_t> plaintext,
                                              std::span<const std::uint8_t> passphrase,
                                              std::uint32_t work_factor = kAgeWrittenWorkFactor);

// Opens a file of exactly the layout `encrypt_age` writes, with a work factor of at most
// `maximum_work_factor`.
std::expected<Bytes, AgeFailure> decrypt_age(std::span<const std::uint8_t> file,
                                             std::span<const std::uint8_t> passphrase,
                                             std::uint32_t maximum_work_factor = kAgeMaximumWorkFactor);

}  // namespace secure_store
