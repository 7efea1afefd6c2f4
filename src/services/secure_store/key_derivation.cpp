/*
 * Turns a password into the snapshot key with the help of a salt kept in a file. A caller first
 * obtains the salt, by reading the file or by having it made on first use, and then passes it to
 * the Argon2id step. The salt has to stay the same between runs, because another one gives a
 * different key for the same password. Failures travel back as text, and those about the salt name
 * its path.
 */
#include "services/secure_store/key_derivation.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <argon2.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/secure_store/atomic_file.h"
#include "services/secure_store/guarded_buffer.h"

namespace secure_store {
namespace {

std::string salt_failure(const std::filesystem::path& salt_path, std::string_view what) {
    return "could not use salt file " + salt_path.string() + ": " + std::string(what);
}

}  // namespace

std::expected<Salt, std::string> read_salt(const std::filesystem::path& salt_path) {
    const int fd = ::open(salt_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(salt_failure(salt_path, std::strerror(errno)));
    }
    // One byte more than a salt, so that a longer file is told apart from an exact one.
    std::array<std::uint8_t, kSaltSize + 1> buffer{};
    std::size_t filled = 0;
    int read_errno = 0;
    // A read may return fewer bytes than asked for or be interrupted by a signal, so the loop goes
    // on until the buffer is full or the file ends. A 32-byte file leaves filled at 32 after a
    // final read of zero, while a 40-byte file stops at 33 and fails the size check below.
    while (filled < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Kept aside because the close that follows may overwrite errno before the failure
            // text is built.
            read_errno = errno;
            break;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (read_errno != 0) {
        return std::unexpected(salt_failure(salt_path, std::strerror(read_errno)));
    }
    if (filled != kSaltSize) {
        return std::unexpected(salt_failure(salt_path, "it must hold exactly 32 bytes"));
    }
    Salt salt{};
    std::memcpy(salt.data(), buffer.data(), kSaltSize);
    sodium_memzero(buffer.data(), buffer.size());
    return salt;
}

std::expected<Salt, std::string> load_or_create_salt(const std::filesystem::path& salt_path) {
    std::error_code error;
    // An existing file of the wrong size is reported by read_salt and not replaced, since a new
    // salt would change the derived key.
    if (std::filesystem::is_regular_file(salt_path, error)) {
        return read_salt(salt_path);
    }
    if (sodium_init() < 0) {
        return std::unexpected(salt_failure(salt_path, "the random source is unavailable"));
    }
    // A ChaCha20 stream seeded from the system's random source.
    std::array<std::uint8_t, randombytes_SEEDBYTES> seed{};
    randombytes_buf(seed.data(), seed.size());
    Salt salt{};
    randombytes_buf_deterministic(salt.data(), salt.size(), seed.data());
    sodium_memzero(seed.data(), seed.size());

    // Written through a temporary file so that an interrupted first start cannot leave a short
    // salt behind, which would lock the store out for good.
    auto written = write_file_atomically(salt_path, salt);
    if (!written) {
        return std::unexpected(salt_failure(salt_path, written.error()));
    }
    return salt;
}

std::expected<SnapshotKey, std::string> derive_snapshot_key(std::span<const char> password, const Salt& salt) {
    auto hash = GuardedBuffer::allocate(kSnapshotKeySize);
    if (!hash) {
        return std::unexpected(hash.error());
    }
    const int result = argon2id_hash_raw(kArgon2Passes, kArgon2MemoryKiB, kArgon2Lanes, password.data(),
                                         password.size(), salt.data(), salt.size(), hash->bytes().data(),
                                         kSnapshotKeySize);
    // Argon2 reports problems such as failing to allocate its 19456 KiB of working memory through
    // this code, so the buffer counts as a key only after the check.
    if (result != ARGON2_OK) {
        return std::unexpected(std::string("key derivation failed: ") + argon2_error_message(result));
    }
    return SnapshotKey::from_key(hash->bytes().first<kSnapshotKeySize>());
}

}  // namespace secure_store
