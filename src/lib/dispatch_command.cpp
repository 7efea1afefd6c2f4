#include "commands/download_and_extract_zip.h"
#include "handlers.h"
#include "webview_framework/bridge/arguments.h"
#include "webview_framework/worker_pool.h"

namespace helper {

namespace {

constexpr std::string_view kDownloadAndExtractZip = "download_and_extract_zip";

framework::CommandResult run_download_and_extract_zip(const framework::InvokeRequest& request) {
  const framework::Arguments args(request.command, request.args());
  const auto url = args.string("url");
  if (!url) return std::unexpected(url.error());
  const auto auth_token = args.string("authToken");
  if (!auth_token) return std::unexpected(auth_token.error());
  const auto dest_dir = args.string("destDir");
  if (!dest_dir) return std::unexpected(dest_dir.error());
  auto written = commands::download_and_extract_zip(*url, *auth_token, *dest_dir);
  if (!written) return std::unexpected(written.error());
  return nlohmann::json(*written);
}

}  // namespace

bool dispatch_command(framework::InvokeRequest& request, framework::Responder& responder) {
  if (request.command != kDownloadAndExtractZip) return false;
  // Network and disk work: never on the GUI thread, and nothing waits for it here.
  framework::WorkerPool::shared().spawn([request = std::move(request), responder]() {
    responder.respond(run_download_and_extract_zip(request));
  });
  return true;
}

}  // namespace helper
