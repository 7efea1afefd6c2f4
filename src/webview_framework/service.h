#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace framework {

class Application;
class Window;

// A native service registered on the builder; set up in registration order once the GUI exists.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  virtual std::expected<void, std::string> setup(Application& app) = 0;
  // A window and its web view exist and have not loaded their page yet: the moment to add page scripts.
  virtual void on_window_created(Window&) {}
  // The event loop is about to end: flush state, release what others may need next.
  virtual void on_exit() {}
};

}  // namespace framework
