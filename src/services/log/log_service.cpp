/*
 * Connects logging with the web page in both directions. Setup first gives the logger a sink that
 * emits each record as a bridge event, then registers the command through which the page sends
 * records of its own. The sink holds the bridge by reference, so the bridge must outlive every
 * call of it.
 */
#include "log_service.h"

#include "log_setup.h"
#include "page_write.h"
#include "webview_framework/application.h"

namespace logging {

namespace {

class LogService final : public framework::Service {
 public:
  std::string_view name() const override { return "log"; }

  std::expected<void, std::string> setup(framework::Application& app) override {
    auto& bridge = app.bridge();
    set_page_sink([&bridge](int level, std::string line) {
      bridge.emit("log://log", {{"level", level}, {"message", std::move(line)}});
    });
    // A record that fails to parse is answered with the error and nothing is logged; success
    // answers with JSON null.
    bridge.register_command("log|write", framework::RunOn::MainThread,
                            [](const framework::InvokeRequest& request) -> framework::CommandResult {
                              auto record = parse_page_record(request.args());
                              if (!record) return std::unexpected(record.error());
                              write_page_record(*record);
                              return nlohmann::json(nullptr);
                            });
    return {};
  }
};

}  // namespace

std::unique_ptr<framework::Service> make_log_service() { return std::make_unique<LogService>(); }

}  // namespace logging
