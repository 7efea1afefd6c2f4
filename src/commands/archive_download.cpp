#include "commands/archive_download.h"

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "build_config.h"
#include "commands/file_io.h"
#include "http_client/easy_request.h"
#include "http_client/status_reason.h"

namespace helper::commands {
namespace {

constexpr char kDownloadFailed[] = "Download failed: ";
constexpr char kReadFailed[] = "Failed to read response: ";
constexpr long kReceiveBufferBytes = 256 * 1024;

bool is_success(long status) { return status >= 200 && status <= 299; }

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
  CURL* curl = nullptr;
  std::uint64_t max_bytes = 0;
  bool success_head_seen = false;  // A 2xx head arrived, so later failures are body failures.
  bool refused_status = false;     // The body of a non-2xx answer was refused unread.
  std::string local_failure;       // Our own reason for stopping the body, with its lead-in.
  std::optional<TempFile> file;
  std::uint64_t bytes = 0;
};

long response_status(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // The blank line ends a head; redirect and interim heads are not 2xx, so they do not count.
  if ((line == "\r\n" || line == "\n") && is_success(response_status(transfer.curl))) {
    transfer.success_head_seen = true;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  constexpr size_t kStop = 0;  // Any short count makes libcurl abort with CURLE_WRITE_ERROR.
  if (!is_success(response_status(transfer.curl))) {
    transfer.refused_status = true;
    return kStop;
  }
  if (length == 0) return 0;
  if (transfer.bytes + length > transfer.max_bytes) {
    transfer.local_failure =
        kReadFailed + ("the archive is larger than " + size_text(transfer.max_bytes));
    return kStop;
  }
  if (!transfer.file) {
    auto file = TempFile::create();
    if (!file) {
      transfer.local_failure = kReadFailed + ("could not create a temporary file: " + file.error());
      return kStop;
    }
    transfer.file = std::move(*file);
  }
  if (!write_all(transfer.file->fd(), data, length)) {
    transfer.local_failure = kReadFailed + ("could not write the temporary file: " + os_error_text(errno));
    return kStop;
  }
  transfer.bytes += length;
  return length;
}

std::string status_failure(long status) {
  const auto reason = http_client::canonical_reason(status);
  return kDownloadFailed + std::to_string(status) + " " + std::string(reason ? *reason : "<unknown status code>");
}

}  // namespace

std::expected<std::optional<TempFile>, std::string> download_archive(const std::string& url,
                                                                     const std::string& auth_token,
                                                                     const ArchiveLimits& limits) {
  auto request = http_client::EasyRequest::create(url, limits.http);
  if (!request) return std::unexpected(kDownloadFailed + request.error());
  CURL* curl = request->handle();

  http_client::HeaderList headers;
  for (const std::string& line : {"Authorization: Bearer " + auth_token,
                                  std::string("x-tesk-app-id: tesk-helper"),
                                  std::string("x-tesk-app-version: ") + build_config::kAppVersion}) {
    if (auto appended = http_client::append_header(headers, line); !appended) {
      return std::unexpected(kDownloadFailed + appended.error());
    }
  }

  Transfer transfer;
  transfer.curl = curl;
  transfer.max_bytes = limits.max_archive_bytes;
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  const CURLcode result = curl_easy_perform(curl);
  const long status = response_status(curl);
  if (transfer.refused_status) return std::unexpected(status_failure(status));
  if (!transfer.local_failure.empty()) return std::unexpected(std::move(transfer.local_failure));
  if (result != CURLE_OK) {
    const char* lead_in = transfer.success_head_seen ? kReadFailed : kDownloadFailed;
    return std::unexpected(lead_in + request->describe(result));
  }
  if (status == 204) return std::optional<TempFile>{};
  if (!is_success(status)) return std::unexpected(status_failure(status));
  if (transfer.bytes == 0) return std::optional<TempFile>{};
  return std::move(transfer.file);
}

}  // namespace helper::commands
