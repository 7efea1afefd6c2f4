#include "handlers.h"
#include "logging/log.h"
#include "webview_framework/main_thread.h"

namespace helper {

void on_second_instance(framework::Application& app, const std::vector<std::string>&, const std::string&) {
  logging::info("helper", "Second instance launched, focusing existing window");
  framework::run_on_main_thread([&app] {
    // Before the window exists (the instance is still starting) there is nothing to show yet.
    if (auto* window = app.window("main")) {
      window->show();
      window->set_focus();
    }
  });
}

}  // namespace helper
