#include "commands/download_and_extract_zip.h"

#include <future>
#include <memory>

#include "commands/archive_download.h"
#include "commands/zip_extract.h"
#include "http_client/header_value.h"

namespace helper::commands {
namespace {

// The same check the fetch service makes, so a key with a line break cannot add header lines.
std::optional<std::string> refused_token(const std::string& auth_token) {
  if (http_client::is_valid_header_value(auth_token)) return std::nullopt;
  return "invalid args `authToken` for command `download_and_extract_zip`: "
         "invalid HTTP header value for header Authorization";
}

// The answer when there is nothing to unpack: a failed download, or 204 or an empty body (then
// destDir is left alone).
std::optional<ExtractedPaths> answer_without_unpacking(const DownloadedArchive& archive) {
  if (!archive) return std::unexpected(archive.error());
  if (!archive->has_value()) return std::vector<std::string>{};
  return std::nullopt;
}

}  // namespace

void download_and_extract_zip(const std::string& url, const std::string& auth_token,
                              const std::filesystem::path& dest_dir, const ArchiveLimits& limits,
                              RunBlocking run_blocking, ExtractedAnswer answer) {
  if (auto refused = refused_token(auth_token)) return answer(std::unexpected(std::move(*refused)));
  download_archive(url, auth_token, limits, [dest_dir, limits, run_blocking, answer](DownloadedArchive archive) {
    if (auto early = answer_without_unpacking(archive)) return answer(std::move(*early));
    auto file = std::make_shared<TempFile>(std::move(**archive));
    run_blocking([file, dest_dir, limits, answer] { answer(extract_zip(*file, dest_dir, limits)); });
  });
}

ExtractedPaths download_and_extract_zip(const std::string& url, const std::string& auth_token,
                                        const std::filesystem::path& dest_dir, const ArchiveLimits& limits) {
  if (auto refused = refused_token(auth_token)) return std::unexpected(std::move(*refused));
  auto downloaded = std::make_shared<std::promise<DownloadedArchive>>();
  auto future = downloaded->get_future();
  download_archive(url, auth_token, limits,
                   [downloaded](DownloadedArchive archive) { downloaded->set_value(std::move(archive)); });
  const DownloadedArchive archive = future.get();
  if (auto early = answer_without_unpacking(archive)) return std::move(*early);
  return extract_zip(**archive, dest_dir, limits);  // here, not on the engine's thread
}

}  // namespace helper::commands
