#include "download_and_install.h"

#include "debian_package.h"
#include "minisign.h"
#include "privileged_install.h"
#include "sealed_package.h"
#include "updater_log.h"

namespace updater {

std::expected<void, std::string> download_and_install(const OfferedUpdate& update, const std::string& public_key,
                                                      const ProgressSink& progress) {
  const Headers headers = with_accept(update.headers, "application/octet-stream");
  bool started = false;
  auto answer = http_get(update.package.url, headers, [&](const HttpAnswer& head, std::size_t piece) {
    if (!started) {
      started = true;
      progress({{"event", "Started"},
                {"data", {{"contentLength", head.content_length ? nlohmann::json(*head.content_length) : nlohmann::json()}}}});
    }
    progress({{"event", "Progress"}, {"data", {{"chunkLength", piece}}}});
  });
  if (!answer) return std::unexpected(answer.error());
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected("`Download request failed with status: " + status_text(answer->status) + "`");
  progress({{"event", "Finished"}});

  if (auto verified = verify_minisign(answer->body, public_key, update.package.signature); !verified)
    return std::unexpected(verified.error());
  if (!looks_like_debian_package(answer->body)) {
    log_warn("update is not a valid deb package");
    return std::unexpected("invalid updater binary format");
  }
  auto sealed = SealedPackage::seal(answer->body);
  if (!sealed) return std::unexpected(sealed.error());
  answer->body = {};  // the memory file holds the package now
  return install_package(sealed->path());
}

}  // namespace updater
