#pragma once

#include <expected>
#include <string>

namespace helper::commands {

// An anonymous read-write file in the temporary folder; it has no name on disk, so it vanishes
// when closed, even if the process dies.
class TempFile {
 public:
  static std::expected<TempFile, std::string> create();

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  int fd() const { return fd_; }

 private:
  explicit TempFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace helper::commands
