/*
 * Formats a record once and passes the same line to each target in turn. A target's failure
 * becomes a readable report for the callback given at construction, and the loop goes on. The
 * target list and the callback stay fixed after construction, so log takes no lock and leaves
 * serialising to the targets.
 */
#include "logger.h"

#include <cstdio>
#include <string>

#include "log_line.h"

namespace logging {
namespace {

std::string failure_report(Level level, std::string_view target, std::string_view message, std::string_view error) {
  std::string text = "Error performing logging.\n\tattempted to log: ";
  text += message;
  text += "\n\trecord: level ";
  text += level_name(level);
  text += ", target ";
  text += target;
  text += "\n\tlogging error: ";
  text += error;
  text += '\n';
  return text;
}

}  // namespace

void report_to_stderr(std::string_view report) {
  // Nothing is left to tell when standard error fails as well.
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

// The pointers in `targets` must not be null, as log calls through them unchecked.
Logger::Logger(std::vector<std::shared_ptr<LogTarget>> targets, FailureReport report)
    : targets_(std::move(targets)), report_(std::move(report)) {}

void Logger::log(Level level, std::string_view target, std::string_view message,
                 std::chrono::system_clock::time_point when) {
  // Leaving before format_line spares dropped records the cost of formatting.
  if (level == Level::Trace) return;
  const std::string line = format_line(level, target, message, when);
  for (const auto& destination : targets_) {
    // One failing target must not keep the record from the others.
    if (auto written = destination->write(level, line); !written && report_) {
      // An empty callback, excluded by the condition above, would throw here; failures then go
      // unreported.
      report_(failure_report(level, target, message, written.error()));
    }
  }
}

}  // namespace logging
