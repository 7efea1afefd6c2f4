#include "services/fetch/jar_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace fetch_service {
namespace {

std::string os_error(int code) { return std::strerror(code); }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::expected<std::string, std::string> open_jar_file(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return std::unexpected("failed to create the folder " + file.parent_path().string() + ": " + error.message());
  const FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected("failed to open the cookie jar " + file.string() + ": " + os_error(errno));
  std::string text;
  char buffer[16384];
  while (true) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::unexpected("failed to read the cookie jar " + file.string() + ": " + os_error(errno));
    if (count == 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

std::expected<void, std::string> write_jar_file(const std::filesystem::path& file, std::string_view text) {
  std::string temporary = (file.parent_path() / (file.filename().string() + ".XXXXXX")).string();
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected("failed to create a temporary file beside " + file.string() + ": " + os_error(errno));
  const auto fail = [&](std::string what) -> std::expected<void, std::string> {
    const int code = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(what + ": " + os_error(code));
  };
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t count = ::write(fd.get(), text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return fail("failed to write " + temporary);
    done += static_cast<std::size_t>(count);
  }
  if (::fsync(fd.get()) != 0) return fail("failed to write " + temporary);
  if (::close(fd.release()) != 0) return fail("failed to write " + temporary);
  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail("failed to replace " + file.string());
  return {};
}

}  // namespace fetch_service
