#include "download_and_install.h"

#include "debian_package.h"
#include "minisign.h"
#include "privileged_install.h"
#include "sealed_package.h"
#include "updater_log.h"

namespace updater {
namespace {

constexpr std::uint64_t kMib = 1024 * 1024;

BodyCeiling package_ceiling(std::uint64_t max_mib) {
  return {max_mib * kMib, "the update package is larger than the " + std::to_string(max_mib) + " MiB this build accepts"};
}

}  // namespace

std::expected<void, std::string> download_and_install(const OfferedUpdate& update, const std::string& public_key,
                                                      const ProgressSink& progress, std::uint64_t package_max_mib) {
  const Headers headers = with_accept(update.headers, "application/octet-stream");
  bool started = false;
  const auto on_piece = [&](const HttpAnswer& head, std::size_t piece) {
    if (!started) {
      started = true;
      progress({{"event", "Started"},
                {"data", {{"contentLength", head.content_length ? nlohmann::json(*head.content_length) : nlohmann::json()}}}});
    }
    progress({{"event", "Progress"}, {"data", {{"chunkLength", piece}}}});
  };
  auto answer = http_get(update.package.url, headers, on_piece, package_ceiling(package_max_mib));
  // Moved, not copied: the failure may be that memory ran out.
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected("`Download request failed with status: " + status_text(answer->status) + "`");
  progress({{"event", "Finished"}});

  // Sealed before anything is checked, and checked over the sealed file's own bytes: a change made
  // to the memory file before the seals went on cannot slip past the checks to the installer.
  auto sealed = SealedPackage::seal(answer->body);
  std::vector<std::uint8_t>().swap(answer->body);  // the memory file holds the package now
  if (!sealed) return std::unexpected(sealed.error());
  const auto package = sealed->bytes();
  if (auto verified = verify_minisign(package, public_key, update.package.signature); !verified)
    return std::unexpected(verified.error());
  if (!looks_like_debian_package(package)) {
    log_warn("update is not a valid deb package");
    return std::unexpected("invalid updater binary format");
  }
  return install_package(sealed->path());
}

}  // namespace updater
