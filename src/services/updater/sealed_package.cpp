#include "sealed_package.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_io/write_all.h"

namespace updater {
namespace {

constexpr int kSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;

std::string failure(const char* step) {
  return std::string("the update package could not be ") + step + " in memory: " + std::strerror(errno);
}

}  // namespace

std::expected<SealedPackage, std::string> SealedPackage::seal(std::span<const std::uint8_t> package) {
  const int fd = ::memfd_create("package.deb", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::unexpected(failure("held"));
  SealedPackage sealed{fd};
  if (file_io::write_all(fd, package.data(), package.size()) != 0) return std::unexpected(failure("written"));
  if (::fcntl(fd, F_ADD_SEALS, kSeals) != 0) return std::unexpected(failure("sealed"));
  // The size too is the sealed file's own: it cannot change from here on.
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::unexpected(failure("read back"));
  sealed.size_ = static_cast<std::size_t>(status.st_size);
  if (sealed.size_ == 0) return sealed;
  // Private: before Linux 6.7 the kernel refuses any shared mapping of a write-sealed file, even a
  // read-only one. A private mapping that is never written shows the file's own pages.
  void* mapped = ::mmap(nullptr, sealed.size_, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) {
    sealed.size_ = 0;
    return std::unexpected(failure("read back"));
  }
  sealed.data_ = static_cast<const std::uint8_t*>(mapped);
  return sealed;
}

SealedPackage::SealedPackage(SealedPackage&& other) noexcept : fd_(other.fd_), data_(other.data_), size_(other.size_) {
  other.fd_ = -1;
  other.data_ = nullptr;
  other.size_ = 0;
}

SealedPackage::~SealedPackage() {
  if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  if (fd_ >= 0) ::close(fd_);
}

std::string SealedPackage::path() const {
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_);
}

}  // namespace updater
