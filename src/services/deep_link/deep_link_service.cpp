#include "deep_link_service.h"

#include "webview_framework/application.h"
#include "command_line/command_line.h"

namespace deep_link {

namespace {

// The manifest's "deep-link" section: {"desktop": {"schemes": [...]}}.
std::optional<std::vector<std::string>> configured_schemes(const nlohmann::json& service_config) {
  const auto section = service_config.find("deep-link");
  if (section == service_config.end()) return std::nullopt;
  std::vector<std::string> schemes;
  if (const auto desktop = section->find("desktop"); desktop != section->end() && desktop->contains("schemes"))
    for (const auto& scheme : desktop->at("schemes"))
      if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
  return schemes;
}

class DeepLinkService final : public framework::Service {
 public:
  explicit DeepLinkService(std::shared_ptr<DeepLinks> links) : links_(std::move(links)) {}

  std::string_view name() const override { return "deep-link"; }

  std::expected<void, std::string> setup(framework::Application& app) override {
    auto& bridge = app.bridge();
    if (auto schemes = configured_schemes(app.manifest().service_config)) {
      // A start by a link: nobody listens yet, so the link waits for the page's read.
      links_->start(
          std::move(*schemes),
          [&bridge](const std::string& event, const nlohmann::json& payload) { return bridge.emit(event, payload); },
          command_line::of_this_process());
    }
    // On the GUI thread, where the page's loads are seen: a read that a page sent before another
    // page replaced it is answered before links begin to wait for the new page.
    bridge.register_command("deep-link|get-current", framework::RunOn::MainThread,
                            [links = links_](const framework::InvokeRequest&) -> framework::CommandResult {
                              const auto waiting = links->read_waiting();
                              return waiting ? nlohmann::json(*waiting) : nlohmann::json(nullptr);
                            });
    return {};
  }

 private:
  std::shared_ptr<DeepLinks> links_;
};

}  // namespace

std::unique_ptr<framework::Service> make_deep_link_service(std::shared_ptr<DeepLinks> links) {
  return std::make_unique<DeepLinkService>(std::move(links));
}

}  // namespace deep_link
