/*
 * Loads and saves the cookie jar's text, reporting a failure as a message with the path and the
 * reason. Loading also prepares the ground for saving: it creates the folder, which write_jar_file
 * requires to exist. Saving replaces the file as a whole and never writes into the one that was
 * opened.
 */
#include "services/fetch/jar_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "file_io/atomic_file_write.h"
#include "file_io/file_descriptor.h"

namespace fetch_service {
namespace {

std::string os_error(int code) { return std::strerror(code); }

}  // namespace

std::expected<std::string, std::string> open_jar_file(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return std::unexpected("failed to create the folder " + file.parent_path().string() + ": " + error.message());
  // Write access is requested although only reads follow, so a jar the user may not write fails
  // here, at load. The mode 0600 applies only when this call creates the file; an existing one
  // keeps its mode.
  const file_io::FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected("failed to open the cookie jar " + file.string() + ": " + os_error(errno));
  std::string text;
  char buffer[16384];
  while (true) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    // A signal can interrupt the read before any data arrives; that is a retry, not a failure. A
    // count of zero is the end of the file.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::unexpected("failed to read the cookie jar " + file.string() + ": " + os_error(errno));
    if (count == 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

std::expected<void, std::string> write_jar_file(const std::filesystem::path& file, std::string_view text) {
  const file_io::AtomicWriteOptions options{
      .temporary_name = file_io::TemporaryName::RandomLetters,
      .mode = file_io::FileMode::OwnerOnly,
      .on_failure = file_io::OnFailure::RemoveTemporary,
      .missing_folders = file_io::MissingFolders::Fail,
      .symbolic_link = file_io::SymbolicLink::Replace,
      .before_rename = {},
  };
  auto written = file_io::write_file_atomically(file, text, options);
  if (written) return {};
  const auto& failure = written.error();
  // Both creation steps share one message. Replace leaves the switch for the last return, which
  // also gives the function an answer after the switch.
  switch (failure.step) {
    case file_io::WriteStep::CreateFolder:
    case file_io::WriteStep::CreateTemporary:
      return std::unexpected("failed to create a temporary file beside " + file.string() + ": " + failure.reason);
    case file_io::WriteStep::WriteTemporary:
      return std::unexpected("failed to write " + failure.temporary.string() + ": " + failure.reason);
    case file_io::WriteStep::Replace: break;
  }
  return std::unexpected("failed to replace " + file.string() + ": " + failure.reason);
}

}  // namespace fetch_service
