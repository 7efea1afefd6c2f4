#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace framework {

class Application;

// A native service registered on the builder; set up in registration order once the GUI exists.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  virtual std::expected<void, std::string> setup(Application& app) = 0;
  // The event loop is about to end: flush state, release what others may need next.
  virtual void on_exit() {}
};

}  // namespace framework
