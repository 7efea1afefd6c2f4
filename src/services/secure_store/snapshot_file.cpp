#include "services/secure_store/snapshot_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/secure_store/age_file.h"
#include "services/secure_store/atomic_file.h"
#include "services/secure_store/lz4_block.h"

namespace secure_store {
namespace {

constexpr std::array<std::uint8_t, 5> kMagic{'P', 'A', 'R', 'T', 'I'};
constexpr std::array<std::uint8_t, 2> kVersion{3, 0};

std::unexpected<std::string> io_failure(int error_number) {
    return std::unexpected(std::string("I/O error: ") + std::strerror(error_number));
}

// A version as stored snapshots report it, e.g. "[3, 0]".
std::string byte_pair(std::uint8_t low, std::uint8_t high) {
    return "[" + std::to_string(low) + ", " + std::to_string(high) + "]";
}

std::unexpected<std::string> invalid_file(std::string_view why) {
    return std::unexpected("invalid file " + std::string(why));
}

std::expected<Bytes, std::string> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return io_failure(errno);
    }
    Bytes contents;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        contents.reserve(static_cast<std::size_t>(status.st_size));
    }
    std::array<std::uint8_t, 64 * 1024> buffer{};
    while (true) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error_number = errno;
            ::close(fd);
            return io_failure(error_number);
        }
        if (got == 0) {
            break;
        }
        contents.insert(contents.end(), buffer.begin(), buffer.begin() + got);
    }
    ::close(fd);
    return contents;
}

}  // namespace

std::expected<SnapshotState, std::string> read_snapshot(const std::filesystem::path& path, const SnapshotKey& key) {
    auto contents = read_whole_file(path);
    if (!contents) {
        return std::unexpected(contents.error());
    }
    const std::span<const std::uint8_t> file(*contents);
    if (file.size() < kSnapshotMinimumSize || !std::equal(kMagic.begin(), kMagic.end(), file.begin())) {
        return invalid_file("not a snapshot");
    }
    const auto version = file.subspan(kMagic.size(), kVersion.size());
    if (!std::equal(kVersion.begin(), kVersion.end(), version.begin())) {
        return invalid_file("unsupported version: expected " + byte_pair(kVersion[0], kVersion[1]) + ", found " +
                            byte_pair(version[0], version[1]));
    }

    auto revealed = key.reveal();
    if (!revealed) {
        return std::unexpected("I/O error: " + revealed.error());
    }
    auto compressed = decrypt_age(file.subspan(kMagic.size() + kVersion.size()), revealed->bytes());
    revealed = std::unexpected(std::string());  // wipe and free the key right away
    if (!compressed && compressed.error().kind == AgeFailureKind::WorkAreaUnavailable) {
        return std::unexpected(describe(compressed.error()));
    }
    if (!compressed) {
        return invalid_file("failed to decode/decrypt age content " + describe(compressed.error()));
    }
    auto encoded = decompress_lz4_block(*compressed);
    if (!encoded) {
        return std::unexpected(
            "corrupted file: decompression failed: Lz4 Decode Failed: " + encoded.error());
    }
    auto state = decode_store_state(*encoded);
    if (!state) {
        return std::unexpected("corrupted file: " + state.error());
    }
    return std::move(*state);
}

std::expected<void, std::string> write_snapshot(const std::filesystem::path& path, const SnapshotState& state,
                                                const SnapshotKey& key) {
    const Bytes encoded = encode_store_state(state);
    const Bytes compressed = compress_lz4_block(encoded);

    auto revealed = key.reveal();
    if (!revealed) {
        return std::unexpected("I/O error: " + revealed.error());
    }
    auto age = encrypt_age(compressed, revealed->bytes());
    revealed = std::unexpected(std::string());  // wipe and free the key right away
    if (!age) {
        return std::unexpected(age.error());
    }

    Bytes file;
    file.reserve(kMagic.size() + kVersion.size() + age->size());
    file.insert(file.end(), kMagic.begin(), kMagic.end());
    file.insert(file.end(), kVersion.begin(), kVersion.end());
    file.insert(file.end(), age->begin(), age->end());
    return write_file_atomically(path, file);
}

}  // namespace secure_store
