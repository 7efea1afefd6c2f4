#include "services/secure_store/atomic_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sodium.h>
#include <sys/random.h>
#include <unistd.h>

namespace secure_store {
namespace {

std::unexpected<std::string> io_failure(int error_number) {
    return std::unexpected(std::string("I/O error: ") + std::strerror(error_number));
}

std::expected<std::filesystem::path, std::string> temporary_path_for(const std::filesystem::path& path) {
    std::array<std::uint8_t, 6> random{};
    std::size_t filled = 0;
    while (filled < random.size()) {
        const ssize_t got = ::getrandom(random.data() + filled, random.size() - filled, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return io_failure(errno);
        }
        filled += static_cast<std::size_t>(got);
    }
    std::array<char, 13> hex{};
    sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
    std::filesystem::path temporary = path;
    temporary += ".";
    temporary += hex.data();
    return temporary;
}

int write_all(int fd, std::span<const std::uint8_t> contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errno;
        }
        contents = contents.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

// Makes the rename itself survive a power cut; a folder that cannot be opened only loses that.
void flush_folder_of(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::span<const std::uint8_t> contents) {
    auto temporary = temporary_path_for(path);
    if (!temporary) {
        return std::unexpected(temporary.error());
    }
    const int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return io_failure(errno);
    }
    int failure = write_all(fd, contents);
    if (failure == 0 && ::fsync(fd) != 0) {
        failure = errno;
    }
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure != 0) {
        return io_failure(failure);
    }
    if (::rename(temporary->c_str(), path.c_str()) != 0) {
        return io_failure(errno);
    }
    flush_folder_of(path);
    return {};
}

}  // namespace secure_store
