#include "sealed_package.h"

#include <fcntl.h>
#include <sys/mman.h>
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
  return sealed;
}

SealedPackage::SealedPackage(SealedPackage&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

SealedPackage::~SealedPackage() {
  if (fd_ >= 0) ::close(fd_);
}

std::string SealedPackage::path() const {
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_);
}

}  // namespace updater
