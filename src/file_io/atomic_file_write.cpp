/*
 * Saves a file by writing a temporary in the target's own folder, syncing and closing it, and
 * renaming it over the target. The temporary's path is an out-parameter handed down from the entry
 * point, which can then remove the file after a failure. Hidden names carry the process id, which
 * the cleanup pass reads back to tell a dead process's leftovers from a save still running. Errors
 * travel upward as the failed step plus a text.
 */
#include "file_io/atomic_file_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "file_io/file_descriptor.h"
#include "file_io/write_all.h"

namespace file_io {
namespace {

std::string system_error_text(int error) { return std::strerror(error); }

std::unexpected<WriteFailure> failure(WriteStep step, int error, const std::filesystem::path& temporary = {}) {
  return std::unexpected(WriteFailure{step, system_error_text(error), temporary});
}

// The file the path names: with WriteThrough a symbolic link keeps pointing at the saved file.
std::filesystem::path write_target(const std::filesystem::path& path, SymbolicLink symbolic_link) {
  if (symbolic_link == SymbolicLink::Replace) return path;
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  auto resolved = std::filesystem::weakly_canonical(path, error);
  return error ? path : resolved;
}

// Fills `buffer` with random bytes; answers errno on failure.
int random_bytes(std::uint8_t* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::getrandom(buffer + filled, size - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    filled += static_cast<std::size_t>(got);
  }
  return 0;
}

// The name's varying part: a counter, or random characters from `alphabet`.
std::expected<std::string, int> random_text(std::string_view alphabet, std::size_t length, unsigned bits) {
  std::array<std::uint8_t, 16> random{};
  // Rounded up to whole bytes: 12 characters of 4 bits need (48 + 7) / 8 = 6 bytes, and 6
  // characters of 8 bits also need 6. The result must not exceed the 16 bytes of `random`.
  const std::size_t bytes = (length * bits + 7) / 8;
  if (const int error = random_bytes(random.data(), bytes); error != 0) return std::unexpected(error);
  std::string text;
  // Each byte gives two characters, high half first, so 0x3f becomes "3f"; this needs an even
  // `length` and an alphabet of 16 characters.
  if (bits == 4) {
    for (std::size_t i = 0; i < bytes; ++i) {
      text += alphabet[random[i] >> 4];
      text += alphabet[random[i] & 15];
    }
    return text;
  }
  for (std::size_t i = 0; i < length; ++i) text += alphabet[random[i] % alphabet.size()];
  return text;
}

std::expected<std::filesystem::path, int> temporary_name_for(const std::filesystem::path& target, TemporaryName name) {
  // Every pattern below stays in the target's folder, which keeps the later rename within one file
  // system, where it is atomic.
  const std::string file = target.filename().string();
  switch (name) {
    case TemporaryName::HiddenCounter:
      return target.parent_path() / hidden_temporary_name(file);
    case TemporaryName::RandomHex: {
      auto hex = random_text("0123456789abcdef", 12, 4);
      if (!hex) return std::unexpected(hex.error());
      return target.parent_path() / (file + "." + *hex);
    }
    case TemporaryName::RandomLetters: {
      // The alphabet mkstemp uses; one random byte per character.
      auto letters = random_text("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 6, 8);
      if (!letters) return std::unexpected(letters.error());
      return target.parent_path() / (file + "." + *letters);
    }
  }
  return std::unexpected(EINVAL);
}

std::expected<int, WriteFailure> create_temporary(const std::filesystem::path& target, const AtomicWriteOptions& options,
                                                  std::filesystem::path& temporary) {
  const mode_t mode = options.mode == FileMode::OwnerOnly ? 0600 : 0666;
  // Only a name that is already taken is worth another try, with a fresh counter or fresh random
  // characters; 100 clashes in a row end as EEXIST.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto name = temporary_name_for(target, options.temporary_name);
    if (!name) return failure(WriteStep::CreateTemporary, name.error());
    temporary = *name;
    // O_EXCL makes the open fail on an existing file or link, so nobody else's file is truncated
    // or written through.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      const int error = errno;
      // The caller may remove the file this names after a failure, and this open created none.
      temporary.clear();
      return failure(WriteStep::CreateTemporary, error);
    }
  }
  temporary.clear();
  return failure(WriteStep::CreateTemporary, EEXIST);
}

// Answers errno, or 0 once every byte is on disk.
int write_durably(int fd, std::string_view bytes) {
  if (const int error = write_all(fd, bytes.data(), bytes.size()); error != 0) return error;
  return ::fsync(fd) != 0 ? errno : 0;
}

// Makes the rename itself survive a power loss; a folder that cannot be synced still holds the new file.
void sync_folder(const std::filesystem::path& folder) {
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

std::expected<void, WriteFailure> write_and_replace(const std::filesystem::path& target, std::string_view bytes,
                                                    const AtomicWriteOptions& options,
                                                    std::filesystem::path& temporary) {
  auto created = create_temporary(target, options, temporary);
  if (!created) return std::unexpected(created.error());
  FileDescriptor fd(*created);
  int error = write_durably(fd.get(), bytes);
  // Closed even after a failed write, and before the rename, since close can still report lost
  // data; an earlier error is kept because it is the first cause.
  if (fd.release_and_close() != 0 && error == 0) error = errno;
  if (error != 0) return failure(WriteStep::WriteTemporary, error, temporary);
  if (options.before_rename) {
    auto allowed = options.before_rename(temporary);
    if (!allowed) return std::unexpected(WriteFailure{WriteStep::Replace, allowed.error(), temporary});
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) return failure(WriteStep::Replace, errno, temporary);
  return {};
}

// The process id of a ".<name>.<process id>.<counter>.tmp" name, or 0 for any other name.
pid_t hidden_counter_owner(std::string_view name) {
  // The name is read from the right, as the file's own name may hold dots: in ".a.txt.123.7.tmp"
  // the ".tmp" goes first, then the counter 7, which leaves 123 as the process id.
  if (!name.starts_with('.') || !name.ends_with(".tmp")) return 0;
  name.remove_suffix(4);
  const auto digits_after_last_dot = [](std::string_view text) -> std::string_view {
    const auto dot = text.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view digits = text.substr(dot + 1);
    // Ten digits are enough for the largest 32-bit value, 4294967295, and keep stoll below within
    // its range.
    if (digits.empty() || digits.size() > 10 || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
      return {};
    return digits;
  };
  const std::string_view counter = digits_after_last_dot(name);
  if (counter.empty()) return 0;
  name.remove_suffix(counter.size() + 1);
  // With the counter cut off, ".a.123" has 6 characters, the 3 of the id plus 3, and passes;
  // "..123" has 5 and is refused.
  const std::string_view pid = digits_after_last_dot(name);
  // A name must remain before the process id: "." + name + "." + pid.
  if (pid.empty() || name.size() < pid.size() + 3) return 0;
  const long long value = std::stoll(std::string(pid));
  // 9999999999 fits long long but not pid_t, and a narrowed value could name another process; 0
  // would make kill address the caller's own process group.
  return value > 0 && value <= std::numeric_limits<pid_t>::max() ? static_cast<pid_t>(value) : 0;
}

}  // namespace

std::string hidden_temporary_name(std::string_view name) {
  // Shared by all threads and atomic, so two saves of one file in this process get different
  // names, such as ".a.txt.123.0.tmp" and ".a.txt.123.1.tmp".
  static std::atomic<unsigned> counter{0};
  return "." + std::string(name) + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
}

void remove_stale_temporaries(const std::filesystem::path& folder) {
  std::error_code error;
  // Best effort: a folder that cannot be listed ends the loop without a report. A successful
  // increment clears `error`, so one entry that could not be examined does not stop the rest.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const pid_t owner = hidden_counter_owner(it->path().filename().string());
    if (owner == 0 || !it->is_regular_file(error)) continue;
    // A process that runs (or that we may not signal) might still be saving.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    ::unlink(it->path().c_str());
  }
}

std::expected<void, WriteFailure> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                        const AtomicWriteOptions& options) {
  const std::filesystem::path target = write_target(path, options.symbolic_link);
  // A bare file name has no parent path, yet the folder is created and opened by name below, so
  // "." stands for the current folder.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  if (options.missing_folders == MissingFolders::Create) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(WriteFailure{WriteStep::CreateFolder, error.message(), {}});
  }
  std::filesystem::path temporary;
  auto written = write_and_replace(target, bytes, options, temporary);
  if (!written) {
    if (!temporary.empty() && options.on_failure == OnFailure::RemoveTemporary) ::unlink(temporary.c_str());
    return written;
  }
  sync_folder(folder);
  return {};
}

}  // namespace file_io
