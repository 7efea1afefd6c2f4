/*
 * Registers two bridge commands that answer with the manifest's product name and version text.
 * Set-up reads both values once, and each handler keeps its own, so a call never goes back to the
 * manifest.
 */
#include "app_info_service.h"

#include <nlohmann/json.hpp>

#include "webview_framework/application.h"

namespace app_info {

namespace {

class AppInfoService final : public framework::Service {
 public:
  std::string_view name() const override { return "app"; }

  std::expected<void, std::string> setup(framework::Application& app) override {
    const auto& package = app.manifest().package;
    answer(app, "app|name", package.product_name);
    answer(app, "app|version", package.version.text);
    return {};
  }

 private:
  static void answer(framework::Application& app, const char* identifier, std::string value) {
    // The handler outlives this call, so it owns the text by move capture; it ignores the
    // request's contents.
    app.bridge().register_command(identifier, framework::RunOn::MainThread,
                                  [value = std::move(value)](const framework::InvokeRequest&) -> framework::CommandResult {
                                    return nlohmann::json(value);
                                  });
  }
};

}  // namespace

std::unique_ptr<framework::Service> make_app_info_service() { return std::make_unique<AppInfoService>(); }

}  // namespace app_info
