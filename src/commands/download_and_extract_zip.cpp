#include "commands/download_and_extract_zip.h"

#include "commands/archive_download.h"
#include "commands/zip_extract.h"

namespace helper::commands {

std::expected<std::vector<std::string>, std::string> download_and_extract_zip(
    const std::string& url, const std::string& auth_token, const std::filesystem::path& dest_dir) {
  return download_and_extract_zip(url, auth_token, dest_dir, ArchiveLimits{});
}

std::expected<std::vector<std::string>, std::string> download_and_extract_zip(
    const std::string& url, const std::string& auth_token, const std::filesystem::path& dest_dir,
    const ArchiveLimits& limits) {
  auto archive = download_archive(url, auth_token, limits);
  if (!archive) return std::unexpected(std::move(archive.error()));
  // 204 or an empty body: nothing to unpack, and destDir is left alone.
  if (!archive->has_value()) return std::vector<std::string>{};
  return extract_zip(**archive, dest_dir, limits);
}

}  // namespace helper::commands
