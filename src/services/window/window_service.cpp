/*
 * Lets the page un-minimise, show or focus a window it names by label. The three commands share
 * one handler body, built by add(), and differ only in the member function they call. A handler
 * answers null once the action has been called, or an error when the label is missing or matches
 * no window.
 */
#include "window_service.h"

#include <nlohmann/json.hpp>

#include "webview_framework/application.h"
#include "webview_framework/bridge/arguments.h"

namespace window_service {

namespace {

constexpr const char* kWindowNotFound = "window not found";

using WindowAction = void (framework::Window::*)();

class WindowService final : public framework::Service {
 public:
  std::string_view name() const override { return "window"; }

  std::expected<void, std::string> setup(framework::Application& app) override {
    add(app, "window|un-minimise", &framework::Window::unminimize);
    add(app, "window|show", &framework::Window::show);
    add(app, "window|set-focus", &framework::Window::set_focus);
    return {};
  }

 private:
  // GTK windows may only be touched on the GUI thread.
  static void add(framework::Application& app, const char* identifier, WindowAction action) {
    // The application is captured by reference and must outlive the commands; `action` is copied,
    // as it is a parameter of add().
    app.bridge().register_command(identifier, framework::RunOn::MainThread,
                                  [&app, action](const framework::InvokeRequest& request) -> framework::CommandResult {
                                    const auto label = framework::Arguments(request.command, request.args()).string("label");
                                    if (!label) return std::unexpected(label.error());
                                    // Looked up on each call, not at setup, so no window pointer
                                    // is kept between calls.
                                    framework::Window* window = app.window(*label);
                                    if (!window) return std::unexpected(kWindowNotFound);
                                    (window->*action)();
                                    return nlohmann::json(nullptr);
                                  });
  }
};

}  // namespace

std::unique_ptr<framework::Service> make_window_service() { return std::make_unique<WindowService>(); }

}  // namespace window_service
