#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "page_origin.h"
#include "manifest.h"
#include "service.h"
#include "tray.h"
#include "window.h"

namespace framework {

class Application;

enum class WindowEventKind { CloseRequested };

struct WindowEvent {
  WindowEventKind kind;
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

using SetupHook = std::function<std::expected<void, std::string>(Application&)>;
using WindowEventHandler = std::function<void(Application&, Window&, WindowEvent&)>;
using AppMenuEventHandler = std::function<void(Application&, const std::string& item_id)>;

// The running program: its windows, services and event loop.
class Application {
 public:
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();

  const AppManifest& manifest() const { return manifest_; }
  Bridge& bridge() { return *bridge_; }
  Window* window(const std::string& label);
  // Adds a service after start-up (the setup step does this for the secure store).
  std::expected<void, std::string> add_service(std::unique_ptr<Service> service);
  void on_menu_event(const std::string& item_id);

  // Runs the event loop on the calling thread until exit; never returns.
  [[noreturn]] void run();
  // Asks the loop to end with `code` after the services' exit work. `last_step`, when given,
  // runs after that work as the process's very last action (the restart starts the program anew).
  void exit(int code, std::function<void()> last_step = {});
  // Ends the process at once with `code` after the services' exit work; for a launch that ends
  // before its event loop runs.
  [[noreturn]] void exit_now(int code);

 private:
  friend class Builder;
  explicit Application(AppManifest manifest);
  void start();  // the loop's first event: windows, then the setup step
  [[noreturn]] void finish();

  AppManifest manifest_;
  std::vector<std::unique_ptr<Service>> services_;
  std::vector<std::unique_ptr<Window>> windows_;
  SetupHook setup_;
  WindowEventHandler window_event_handler_;
  AppMenuEventHandler menu_event_handler_;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<Bridge> bridge_;
  int exit_code_ = 0;
  std::function<void()> last_step_;
};

// Collects services and handlers in order, then builds the application around a manifest.
class Builder {
 public:
  Builder& service(std::unique_ptr<Service> service);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& on_menu_event(AppMenuEventHandler handler);
  // Calls of the program's own commands (not service commands).
  Builder& invoke_handler(CommandDispatcher dispatcher);
  std::expected<std::unique_ptr<Application>, std::string> build(AppManifest manifest);

 private:
  std::vector<std::unique_ptr<Service>> services_;
  SetupHook setup_;
  WindowEventHandler window_event_handler_;
  AppMenuEventHandler menu_event_handler_;
  CommandDispatcher dispatcher_;
};

}  // namespace framework
