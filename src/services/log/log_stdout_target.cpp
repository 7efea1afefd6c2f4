#include "log_stdout_target.h"

#include <cerrno>
#include <system_error>

namespace logging {

std::expected<void, std::string> LogStdoutTarget::write(Level, const std::string& line) {
  flockfile(stream_);
  errno = 0;
  const bool written = fwrite_unlocked(line.data(), 1, line.size(), stream_) == line.size() &&
                       fputc_unlocked('\n', stream_) != EOF && fflush_unlocked(stream_) == 0;
  const int error = errno;
  // A failed write must not poison the stream for the records after it.
  if (!written) clearerr_unlocked(stream_);
  funlockfile(stream_);
  if (written) return {};
  return std::unexpected(error != 0 ? std::system_category().message(error) : std::string("write to standard output failed"));
}

}  // namespace logging
