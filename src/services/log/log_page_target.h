#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "log_target.h"

namespace logging {

// Hands a record to the page as event "log://log": `level` 1 (trace) to 5 (error), `line` the formatted line.
using PageSink = std::function<void(int level, std::string line)>;

// Sends every line to the page from a worker task, so logging never waits for the web view.
class LogPageTarget final : public LogTarget {
 public:
  // Set once the bridge exists; until then the page misses the records.
  void set_sink(PageSink sink);
  std::expected<void, std::string> write(Level level, const std::string& line) override;

 private:
  std::mutex mutex_;
  std::shared_ptr<const PageSink> sink_;
};

}  // namespace logging
