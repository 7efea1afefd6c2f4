/*
 * Streams one HTTP GET into a temporary file and reports the outcome through a callback.
 * download_archive builds the request and hands it, with an ArchiveTransfer, to the shared engine.
 * From then on on_head decides by status whether the body is wanted, on_body checks the size and
 * writes each piece, and on_end turns the state those two left behind into the answer. A callback
 * that stops the transfer stores its failure text first, since on_end reports that text.
 */
#include "commands/archive_download.h"

#include <cerrno>
#include <cstdint>
#include <memory>

#include "build_config.h"
#include "commands/file_io.h"
#include "file_io/write_all.h"
#include "http_client/status_reason.h"
#include "http_client/transfer_engine.h"

namespace helper::commands {
namespace {

constexpr char kDownloadFailed[] = "Download failed: ";
constexpr char kReadFailed[] = "Failed to read response: ";

bool is_success(long status) { return status >= 200 && status <= 299; }

std::string status_failure(long status) {
  const auto reason = http_client::canonical_reason(status);
  return kDownloadFailed + std::to_string(status) + " " + std::string(reason ? *reason : "<unknown status code>");
}

// One archive download: a 2xx head lets the body into a temporary file; any other status ends
// the transfer unread.
class ArchiveTransfer final : public http_client::TransferClient {
 public:
  ArchiveTransfer(std::uint64_t max_bytes, ArchiveAnswer answer) : max_bytes_(max_bytes), answer_(std::move(answer)) {}

  http_client::Verdict on_head(CURL*, http_client::ResponseHead head) override {
    head_seen_ = true;
    if (is_success(head.status)) return http_client::Verdict::Continue;
    failure_ = status_failure(head.status);
    return http_client::Verdict::Stop;
  }

  http_client::Verdict on_body(std::span<const std::uint8_t> piece) override {
    if (piece.empty()) return http_client::Verdict::Continue;
    // Checked before writing, so the file does not grow past the limit, and a body of exactly the
    // limit passes. With a limit of 10 bytes and 8 written, a piece of 3 makes 11 and stops the
    // transfer.
    if (bytes_ + piece.size() > max_bytes_) {
      failure_ = kReadFailed + ("the archive is larger than " + size_text(max_bytes_));
      return http_client::Verdict::Stop;
    }
    // The file is made when the first bytes arrive, so an empty body or a refused status creates
    // none.
    if (!file_) {
      auto file = TempFile::create();
      if (!file) {
        failure_ = kReadFailed + ("could not create a temporary file: " + file.error());
        return http_client::Verdict::Stop;
      }
      file_ = std::move(*file);
    }
    if (file_io::write_all(file_->fd(), piece.data(), piece.size()) != 0) {
      failure_ = kReadFailed + ("could not write the temporary file: " + os_error_text(errno));
      return http_client::Verdict::Stop;
    }
    bytes_ += piece.size();
    return http_client::Verdict::Continue;
  }

  void on_end(CURL*, http_client::TransferEnd end) override {
    switch (end.outcome) {
      case http_client::TransferOutcome::StoppedByClient:
        return answer_(std::unexpected(std::move(failure_)));
      case http_client::TransferOutcome::Failed:
        // Once a 2xx head is in, what fails is the reading of the body.
        return answer_(std::unexpected((head_seen_ ? kReadFailed : kDownloadFailed) + end.failure));
      case http_client::TransferOutcome::Complete:
        // 204 or an empty body: there is nothing to unpack.
        if (bytes_ == 0) return answer_(std::optional<TempFile>{});
        // A non-zero count means at least one piece was written, so file_ holds a value here.
        return answer_(std::move(file_));
    }
  }

 private:
  const std::uint64_t max_bytes_;
  ArchiveAnswer answer_;
  bool head_seen_ = false;
  std::string failure_;
  std::optional<TempFile> file_;
  std::uint64_t bytes_ = 0;
};

}  // namespace

void download_archive(const std::string& url, const std::string& auth_token, const ArchiveLimits& limits,
                      ArchiveAnswer answer) {
  auto easy = http_client::EasyRequest::create(url, limits.http);
  if (!easy) return answer(std::unexpected(kDownloadFailed + easy.error()));
  auto request = std::make_unique<http_client::Request>(
      http_client::Request{std::move(*easy), {}, {}, http_client::FollowRedirects::Yes});

  for (const std::string& line : {"Authorization: Bearer " + auth_token, std::string("x-tesk-app-id: tesk-helper"),
                                  std::string("x-tesk-app-version: ") + build_config::kAppVersion}) {
    // The callback is moved away only in the final call, so it is still usable here; returning
    // frees the half-built request.
    if (auto appended = http_client::append_header(request->headers, line); !appended) {
      return answer(std::unexpected(kDownloadFailed + appended.error()));
    }
  }
  CURL* curl = request->easy.handle();
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // curl keeps only the pointer to the header list, so the list has to live as long as the
  // transfer; the request owns it and goes to the engine.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, request->headers.get());
  http_client::TransferEngine::shared().start(
      std::move(request), std::make_shared<ArchiveTransfer>(limits.max_archive_bytes, std::move(answer)));
}

}  // namespace helper::commands
