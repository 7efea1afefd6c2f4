/*
 * Gives the page two commands, one that looks for a newer release and one that installs it. Setup
 * reads the endpoints, the public key and the running version before it registers either command,
 * and the handlers only read those fields afterwards. A check that finds a release keeps it as a
 * bridge resource and hands the page its id. The install takes that id back, so the page picks an
 * offer but does not supply the package details itself.
 */
#include "updater_service.h"

#include <mutex>

#include "build_config.h"
#include "download_and_install.h"
#include "update_check.h"
#include "updater_log.h"
#include "webview_framework/application.h"
#include "webview_framework/bridge/arguments.h"
#include "webview_framework/bridge/bridge.h"

namespace updater {

namespace {

using framework::CommandResult;
using framework::InvokeRequest;

constexpr std::string_view kUpdatesOff = "Updates are off in this build: it was built without a release key";

// An update the check offered, kept for the page under its resource id.
struct OfferedUpdateResource final : framework::Resource {
  explicit OfferedUpdateResource(OfferedUpdate offered) : update(std::move(offered)) {}
  const OfferedUpdate update;
};


class UpdaterService final : public framework::Service {
 public:
  std::string_view name() const override { return "updater"; }

  std::expected<void, std::string> setup(framework::Application& app) override {
    const auto& config = app.manifest().service_config;
    const auto updater = config.find("updater");
    if (updater == config.end()) return std::unexpected("the updater has no configuration");
    // A missing list counts as an empty one and setup goes on. An entry that is not a string
    // becomes empty text, fails the prefix test below and is reported as its JSON.
    for (const auto& endpoint : updater->value("endpoints", nlohmann::json::array())) {
      const auto text = endpoint.is_string() ? endpoint.get<std::string>() : std::string();
      // A release manifest fetched in clear could be replayed or withheld by anyone on the way.
      if (!text.starts_with("https://")) return std::unexpected("The updater endpoint must use HTTPS: " + endpoint.dump());
      endpoints_.push_back(text);
    }
    // A missing key does not fail setup: it leaves the text empty, which check() answers with
    // "updatesOff".
    public_key_ = updater->value("pubkey", std::string());
    auto current = parse_semantic_version(app.manifest().package.version.text);
    if (!current) return std::unexpected(current.error());
    current_ = std::move(*current);

    framework::Bridge& bridge = app.bridge();
    // The handlers hold `this` and the bridge by reference, so both must outlive the registered
    // commands. They run on a worker because they wait for the network.
    bridge.register_command("updater|check", framework::RunOn::Worker,
                            [this, &bridge](const InvokeRequest&) { return check(bridge); });
    bridge.register_command("updater|download-and-install", framework::RunOn::Worker,
                            [this, &bridge](const InvokeRequest& request) { return install(bridge, request); });
    return {};
  }

 private:
  CommandResult check(framework::Bridge& bridge) const {
    // Without a release key no package could ever be verified, so there is nothing to ask for. The
    // answer says so, unlike null ("no newer version"): nothing was checked.
    if (public_key_.empty()) {
      // The page may ask again and again, but the log gets this line once per service.
      std::call_once(updates_off_logged_, [] { log_info(kUpdatesOff); });
      return nlohmann::json{{"updatesOff", true}};
    }
    // Two layers to unwrap: the outer one is a failed check, the inner one is empty when there is
    // no newer version.
    auto offered = check_for_update(endpoints_, current_);
    if (!offered) return std::unexpected(offered.error());
    if (!*offered) return nlohmann::json(nullptr);
    nlohmann::json info = {
        {"currentVersion", current_.text()},
        {"version", (*offered)->version},
        {"date", (*offered)->date ? nlohmann::json(*(*offered)->date) : nlohmann::json()},
        {"body", (*offered)->body ? nlohmann::json(*(*offered)->body) : nlohmann::json()},
        {"rawJson", (*offered)->raw_json},
    };
    // Must come after `info` is filled, since the move empties the offer.
    info["rid"] = bridge.resources().add(std::make_shared<OfferedUpdateResource>(std::move(**offered)));
    return info;
  }

  CommandResult install(framework::Bridge& bridge, const InvokeRequest& request) const {
    const framework::Arguments args(request.command, request.args());
    const auto rid = args.unsigned_integer("rid");
    if (!rid) return std::unexpected(rid.error());
    // The range is tested before the cast: 4294967297 would narrow to 1 in a 32-bit id and could
    // name another resource.
    const auto offered = *rid <= UINT32_MAX ? bridge.resources().get<OfferedUpdateResource>(static_cast<framework::ResourceId>(*rid))
                                            : nullptr;
    if (!offered) return std::unexpected("The resource id " + std::to_string(*rid) + " is invalid.");
    const auto channel = framework::Channel::from_argument(bridge, request.args().value("onEvent", nlohmann::json()));
    // The channel is optional; without one, progress messages are dropped and the install still
    // runs.
    const auto progress = [&channel](nlohmann::json message) {
      if (channel) channel->send(std::move(message));
    };
    auto installed = download_and_install(offered->update, public_key_, progress, build_config::kUpdatePackageMaxMib);
    // Ended before the result is looked at, so the page's channel closes after a reported failure
    // too.
    if (channel) channel->end();
    if (!installed) return std::unexpected(installed.error());
    return nlohmann::json(nullptr);
  }

  std::vector<std::string> endpoints_;
  std::string public_key_;
  SemanticVersion current_;
  mutable std::once_flag updates_off_logged_;
};

}  // namespace

std::unique_ptr<framework::Service> make_updater_service() {
  return std::make_unique<UpdaterService>();
}

}  // namespace updater
