#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace updater {

// The verified package in an anonymous memory file that nobody can change any more: it is sealed
// against writing, growing and shrinking, and the seals themselves are sealed. The installer
// reads it through this process's descriptor, so no other process can swap the bytes between the
// check and the installation, as it could with a file in a folder.
class SealedPackage {
 public:
  // Fails with the system's text when the memory file cannot be made, filled or sealed.
  static std::expected<SealedPackage, std::string> seal(std::span<const std::uint8_t> package);

  SealedPackage(SealedPackage&& other) noexcept;
  SealedPackage& operator=(SealedPackage&&) = delete;
  ~SealedPackage();

  // "/proc/<this process>/fd/<descriptor>": opening it, also as root, gives the sealed bytes.
  std::string path() const;

 private:
  explicit SealedPackage(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace updater
