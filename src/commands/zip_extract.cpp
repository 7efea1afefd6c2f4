#include "commands/zip_extract.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "commands/file_io.h"
#include "commands/zip_entry_path.h"
#include "commands/zip_error_text.h"
#include "file_io/file_descriptor.h"
#include "file_io/no_follow_walk.h"
#include "file_io/write_all.h"

namespace helper::commands {
namespace {

namespace fs = std::filesystem;

constexpr char kReadZipFailed[] = "Failed to read zip: ";
constexpr std::size_t kCopyBufferBytes = 256 * 1024;

struct ArchiveCloser {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const noexcept { zip_fclose(entry); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryHandle = std::unique_ptr<zip_file_t, EntryCloser>;

std::string entry_failure(zip_uint64_t index, const std::string& description) {
  return "Failed to read zip entry " + std::to_string(index) + ": " + description;
}

std::expected<ArchiveHandle, std::string> open_archive(const TempFile& archive) {
  // libzip takes ownership of the descriptor it is given, so give it a copy.
  const int fd = ::fcntl(archive.fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("i/o error: " + os_error_text(errno));
  ::lseek(fd, 0, SEEK_SET);
  int error = ZIP_ER_OK;
  zip_t* opened = zip_fdopen(fd, ZIP_RDONLY, &error);
  if (opened == nullptr) {
    ::close(fd);
    return std::unexpected(describe_zip_error(error));
  }
  return ArchiveHandle(opened);
}

// Checks the declared sizes before anything is created, so an archive that would expand
// beyond the limit (a ZIP bomb) leaves no trace.
std::expected<std::vector<zip_stat_t>, std::string> read_entry_stats(zip_t* archive, const ArchiveLimits& limits) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return std::unexpected(describe_zip_error(zip_get_error(archive)));
  if (static_cast<std::uint64_t>(count) > limits.max_entries) {
    return std::unexpected("the archive holds more than " + std::to_string(limits.max_entries) + " entries");
  }
  std::vector<zip_stat_t> stats(static_cast<std::size_t>(count));
  std::uint64_t declared = 0;
  for (zip_uint64_t i = 0; i < stats.size(); ++i) {
    if (zip_stat_index(archive, i, 0, &stats[i]) != 0) {
      return std::unexpected(describe_zip_error(zip_get_error(archive)));
    }
    if ((stats[i].valid & ZIP_STAT_SIZE) != 0) declared += stats[i].size;
    // Compared inside the loop so the sum cannot wrap around on hostile sizes.
    if (declared > limits.max_expanded_bytes) {
      return std::unexpected(
          "the archive would expand to more than " + size_text(limits.max_expanded_bytes));
    }
  }
  return stats;
}

std::expected<EntryHandle, std::string> open_entry(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat) {
  // Checked here because libzip also reads methods (bzip2, xz, zstd) that this command refuses.
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
    return std::unexpected(kPasswordRequired);
  }
  if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method != ZIP_CM_STORE &&
      stat.comp_method != ZIP_CM_DEFLATE) {
    return std::unexpected(kMethodNotSupported);
  }
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (entry == nullptr) return std::unexpected(describe_zip_error(zip_get_error(archive)));
  return EntryHandle(entry);
}

// Entries are written through descriptors, never through names: every folder below `dest_dir` is
// opened without following links, so nothing already in `dest_dir` can send a write elsewhere. An
// entry whose own name is taken by a symbolic link replaces the link (the link's target is left
// alone); an entry whose folders pass through a symbolic link fails, as that link may have been
// put there to lead the archive out.
class Extractor {
 public:
  Extractor(zip_t* archive, fs::path dest_dir, file_io::FileDescriptor dest)
      : archive_(archive), dest_dir_(std::move(dest_dir)), dest_(std::move(dest)), buffer_(kCopyBufferBytes) {}

  std::expected<std::vector<std::string>, std::string> run(const std::vector<zip_stat_t>& stats) {
    std::vector<std::string> written;
    for (zip_uint64_t i = 0; i < stats.size(); ++i) {
      auto entry = open_entry(archive_, i, stats[i]);
      if (!entry) return std::unexpected(entry_failure(i, entry.error()));
      // Strict decoding: UTF-8 only when the entry says so, else code page 437; libzip has already
      // put a matching Unicode path extra field in place of the stored name.
      const char* name = zip_get_name(archive_, i, ZIP_FL_ENC_STRICT);
      if (name == nullptr) {
        return std::unexpected(
            entry_failure(i, describe_zip_error(zip_get_error(archive_))));
      }
      const std::vector<std::string> components = kept_components(name);
      if (components.empty() || is_folder_entry(name)) continue;
      if (auto copied = write_entry(entry->get(), stats[i], components); !copied) {
        return std::unexpected(std::move(copied.error()));
      }
      written.push_back(join_relative(components));
    }
    return written;
  }

 private:
  fs::path below_dest(std::span<const std::string> components) const {
    fs::path path = dest_dir_;
    for (const std::string& component : components) path /= component;
    return path;
  }

  std::expected<void, std::string> write_entry(zip_file_t* entry, const zip_stat_t& stat,
                                               const std::vector<std::string>& components) {
    const auto folders = std::span(components).first(components.size() - 1);
    const fs::path target = below_dest(components);
    auto folder = file_io::open_folder_beneath(dest_.get(), folders, file_io::MissingFolders::Create);
    if (!folder) {
      const std::string parent = below_dest(folders).string();
      if (folder.error().obstacle == file_io::Obstacle::SymbolicLink) {
        return std::unexpected("Failed to create directory " + parent + ": " +
                               below_dest(folders.first(folder.error().depth + 1)).string() +
                               " is a symbolic link");
      }
      return std::unexpected("Failed to create directory " + parent + ": " + os_error_text(folder.error().error));
    }
    auto output = create_file(folder->get(), components.back());
    if (!output) return std::unexpected("Failed to create " + target.string() + ": " + os_error_text(output.error()));
    if (auto copied = copy_data(entry, stat, output->get()); !copied) {
      return std::unexpected("Failed to write " + target.string() + ": " + copied.error());
    }
    return {};
  }

  // Creates or truncates `name` in `folder` without following a link; a link of that name is
  // removed first, so the entry takes its place.
  static std::expected<file_io::FileDescriptor, int> create_file(int folder, const std::string& name) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    file_io::FileDescriptor output(::openat(folder, name.c_str(), kFlags, 0666));
    if (output.get() >= 0) return output;
    if (errno != ELOOP) return std::unexpected(errno);
    if (::unlinkat(folder, name.c_str(), 0) != 0) return std::unexpected(errno);
    output = file_io::FileDescriptor(::openat(folder, name.c_str(), kFlags, 0666));
    if (output.get() < 0) return std::unexpected(errno);
    return output;
  }

  std::expected<void, std::string> copy_data(zip_file_t* entry, const zip_stat_t& stat, int fd) {
    std::uint64_t entry_bytes = 0;
    for (;;) {
      const zip_int64_t got = zip_fread(entry, buffer_.data(), buffer_.size());
      if (got < 0) {
        zip_error_t* error = zip_file_get_error(entry);
        if (zip_error_code_zip(error) == ZIP_ER_CRC) return std::unexpected("Invalid checksum");
        return std::unexpected(describe_zip_error(error));
      }
      if (got == 0) return {};
      entry_bytes += static_cast<std::uint64_t>(got);
      // The declared sizes passed the expansion limit up front, so data that outgrows them
      // would slip past it: refuse at once instead of filling the disk.
      if ((stat.valid & ZIP_STAT_SIZE) != 0 && entry_bytes > stat.size) {
        return std::unexpected("invalid Zip archive: entry is larger than its declared size");
      }
      if (file_io::write_all(fd, buffer_.data(), static_cast<std::size_t>(got)) != 0) return std::unexpected(os_error_text(errno));
    }
  }

  zip_t* archive_;
  fs::path dest_dir_;
  file_io::FileDescriptor dest_;
  std::vector<char> buffer_;
};

}  // namespace

std::expected<std::vector<std::string>, std::string> extract_zip(const TempFile& archive, const fs::path& dest_dir,
                                                                 const ArchiveLimits& limits) {
  auto opened = open_archive(archive);
  if (!opened) return std::unexpected(kReadZipFailed + opened.error());
  auto stats = read_entry_stats(opened->get(), limits);
  if (!stats) return std::unexpected(kReadZipFailed + stats.error());

  std::error_code ec;
  fs::create_directories(dest_dir, ec);
  if (ec) return std::unexpected("Failed to create destination: " + ec.message());
  // The destination itself is the caller's choice and may be reached through links; what lies
  // below it is not.
  file_io::FileDescriptor dest(::open(dest_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dest.get() < 0) return std::unexpected("Failed to create destination: " + os_error_text(errno));

  return Extractor(opened->get(), dest_dir, std::move(dest)).run(*stats);
}

}  // namespace helper::commands
