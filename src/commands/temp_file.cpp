/*
 * Creates nameless temporary files and manages ownership of their descriptors. A TempFile holding
 * -1 owns nothing: a move leaves that value behind, and the destructor and move assignment close
 * only descriptors of zero or above.
 */
#include "commands/temp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "commands/file_io.h"

namespace helper::commands {

std::expected<TempFile, std::string> TempFile::create() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(ec.message());

  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return TempFile(fd);

  // Some file systems lack O_TMPFILE: fall back to a named file unlinked at once.
  std::string name = (folder / "tesk-helper-XXXXXX").string();
  // mkostemp overwrites the six X characters with the chosen name, which unlink then needs.
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return std::unexpected(os_error_text(errno));
  ::unlink(name.c_str());
  return TempFile(named);
}

TempFile::TempFile(TempFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace helper::commands
