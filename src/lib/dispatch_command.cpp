/*
 * Connects the page's download command to its implementation. The arguments are checked in turn,
 * and the first bad one rejects the call before any download starts; otherwise the answer follows
 * from a completion callback.
 */
#include "commands/download_and_extract_zip.h"
#include "handlers.h"
#include "webview_framework/bridge/arguments.h"
#include "webview_framework/worker_pool.h"

namespace helper {

namespace {

constexpr std::string_view kDownloadAndExtractZip = "download_and_extract_zip";

void run_download_and_extract_zip(const framework::InvokeRequest& request, const framework::Responder& responder) {
  const framework::Arguments args(request.command, request.args());
  const auto url = args.string("url");
  if (!url) return responder.reject(url.error());
  const auto auth_token = args.string("authToken");
  if (!auth_token) return responder.reject(auth_token.error());
  const auto dest_dir = args.string("destDir");
  if (!dest_dir) return responder.reject(dest_dir.error());
  // The download waits on the transfer engine's thread; only the unpacking takes a worker.
  const auto on_worker = [](std::function<void()> task) { framework::WorkerPool::shared().spawn(std::move(task)); };
  // The callback holds its own copy of the responder because it may run after this function has
  // returned. It answers exactly once, with either the error or the written paths as JSON.
  commands::download_and_extract_zip(*url, *auth_token, *dest_dir, {}, on_worker, [responder](commands::ExtractedPaths written) {
    if (!written) return responder.reject(written.error());
    responder.resolve(nlohmann::json(*written));
  });
}

}  // namespace

bool dispatch_command(framework::InvokeRequest& request, framework::Responder& responder) {
  // False leaves the responder untouched for the caller. True means the call was taken, even if
  // its arguments were rejected.
  if (request.command != kDownloadAndExtractZip) return false;
  run_download_and_extract_zip(request, responder);
  return true;
}

}  // namespace helper
