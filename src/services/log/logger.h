#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "log_target.h"

namespace logging {

// Receives the report of a target that could not write a record (standard error in the program).
using FailureReport = std::function<void(std::string_view report)>;

void report_to_stderr(std::string_view report);

// Formats each record once and hands the line to every target in order.
class Logger final : public RecordSink {
 public:
  explicit Logger(std::vector<std::shared_ptr<LogTarget>> targets, FailureReport report = report_to_stderr);

  // Trace records are dropped before any target.
  void log(Level level, std::string_view target, std::string_view message) override {
    log(level, target, message, std::chrono::system_clock::now());
  }
  void log(Level level, std::string_view target, std::string_view message, std::chrono::system_clock::time_point when);

 private:
  const std::vector<std::shared_ptr<LogTarget>> targets_;
  const FailureReport report_;
};

}  // namespace logging
