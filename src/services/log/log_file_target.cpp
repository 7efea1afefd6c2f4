/*
 * Appends log lines to a file descriptor. write adds the line to pending_ under the mutex, and
 * flush sends it out, reopening the file if it is closed and starting it afresh when the new bytes
 * would pass the limit. After a failure the unwritten bytes stay in pending_ for the next write to
 * try first.
 */
#include "log_file_target.h"

#include <cerrno>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace logging {
namespace {

std::string system_error_text(int error) { return std::system_category().message(error); }

}  // namespace

std::expected<std::unique_ptr<LogFileTarget>, std::string> LogFileTarget::open(std::filesystem::path path) {
  // The constructor is private, which rules out make_unique.
  std::unique_ptr<LogFileTarget> target(new LogFileTarget(std::move(path)));
  if (auto opened = target->open_file(); !opened) return std::unexpected(opened.error());
  if (target->size_ >= kLogFileSizeLimit) {
    if (auto rotated = target->rotate(); !rotated) return std::unexpected(rotated.error());
  }
  return target;
}

LogFileTarget::~LogFileTarget() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> LogFileTarget::write(Level, const std::string& line) {
  std::lock_guard lock(mutex_);
  pending_ += line;
  pending_ += '\n';
  return flush();
}

std::expected<void, std::string> LogFileTarget::open_file() {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected("cannot open " + path_.string() + ": " + system_error_text(errno));
  struct stat info{};
  if (::fstat(fd, &info) != 0) {
    // Saved first because close may change errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected("cannot read the size of " + path_.string() + ": " + system_error_text(error));
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(info.st_size);
  return {};
}

std::expected<void, std::string> LogFileTarget::rotate() {
  if (fd_ >= 0) {
    ::close(fd_);
    // If the delete or reopen below fails, the next flush sees -1 and opens the file again.
    fd_ = -1;
  }
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected("cannot delete " + path_.string() + ": " + system_error_text(errno));
  }
  return open_file();
}

std::expected<void, std::string> LogFileTarget::flush() {
  if (fd_ < 0) {
    if (auto opened = open_file(); !opened) return opened;
  }
  // At 4,999,990 bytes, 20 more would make 5,000,010 and force a rotation; 10 more just fit. The
  // size_ > 0 test lets a record larger than the limit go into an empty file.
  if (size_ > 0 && size_ + pending_.size() > kLogFileSizeLimit) {
    if (auto rotated = rotate(); !rotated) return rotated;
  }
  std::size_t written = 0;
  while (written < pending_.size()) {
    // One call may take only part of the bytes, so the loop continues from the offset reached.
    const ssize_t n = ::write(fd_, pending_.data() + written, pending_.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      // Keep only what did not reach the file, so nothing is written twice.
      pending_.erase(0, written);
      size_ += written;
      return std::unexpected("cannot write " + path_.string() + ": " + system_error_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  size_ += written;
  pending_.clear();
  return {};
}

}  // namespace logging
