/*
 * Registers the restart command and carries it out. The command asks the application to exit and
 * passes a closure, which starts the recorded program again and then ends this process. The launch
 * record is moved in at construction, so a restart uses the values captured earlier.
 */
#include "process_service.h"

#include <unistd.h>

#include <climits>

#include "relaunch.h"
#include "logging/log.h"
#include "webview_framework/application.h"

namespace process {

namespace {

constexpr std::string_view kLogTarget = "webview_framework::process";
// The exit code that marks a restart; the process itself still ends with status 0.
constexpr int kRestartExitCode = INT_MAX;

class ProcessService final : public framework::Service {
 public:
  explicit ProcessService(LaunchRecord launch) : launch_(std::move(launch)) {}

  std::string_view name() const override { return "process"; }

  std::expected<void, std::string> setup(framework::Application& app) override {
    app.bridge().register_command("process|restart", framework::RunOn::MainThread,
                                  [this, &app](const framework::InvokeRequest&) -> framework::CommandResult {
                                    // The closures keep this and app by pointer and reference, so
                                    // both must outlive the registered command.
                                    app.exit(kRestartExitCode, [this] { relaunch(); });
                                    return nlohmann::json(nullptr);
                                  });
    return {};
  }

 private:
  [[noreturn]] void relaunch() const {
    // Without a known path nothing is started, and the process just ends.
    if (!launch_.executable.empty()) {
      if (auto started = start_again(launch_); !started)
        logging::error(kLogTarget, "failed to restart app: " + started.error());
    }
    // _exit skips atexit handlers and static destructors.
    _exit(0);
  }

  const LaunchRecord launch_;
};

}  // namespace

std::unique_ptr<framework::Service> make_process_service(LaunchRecord launch) {
  return std::make_unique<ProcessService>(std::move(launch));
}

}  // namespace process
