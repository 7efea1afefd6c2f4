#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace updater {

// The downloaded package in an anonymous memory file that nobody can change any more: it is sealed
// against writing, growing and shrinking, and the seals themselves are sealed. Its bytes are read
// back from the sealed file itself, so what is checked is what the installer gets: a change made
// through another descriptor before the seals went on shows there. The installer reads it through
// this process's descriptor, so no other process can swap the bytes between the check and the
// installation, as it could with a file in a folder.
class SealedPackage {
 public:
  // Fails with the system's text when the memory file cannot be made, filled, sealed or read back.
  static std::expected<SealedPackage, std::string> seal(std::span<const std::uint8_t> package);

  SealedPackage(SealedPackage&& other) noexcept;
  SealedPackage& operator=(SealedPackage&&) = delete;
  ~SealedPackage();

  // The sealed file's own bytes, mapped read-only (privately, which every kernel allows).
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

  // "/proc/<this process>/fd/<descriptor>": opening it, also as root, gives the sealed bytes.
  std::string path() const;

 private:
  explicit SealedPackage(int fd) : fd_(fd) {}
  int fd_ = -1;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace updater
