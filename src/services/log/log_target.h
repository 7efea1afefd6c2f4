#pragma once

#include <expected>
#include <string>

#include "logging/log.h"

namespace logging {

// One destination of formatted lines. Each target serialises its own writes.
class LogTarget {
 public:
  virtual ~LogTarget() = default;
  // `line` has no line end; the failure text names what went wrong for the standard-error report.
  virtual std::expected<void, std::string> write(Level level, const std::string& line) = 0;
};

}  // namespace logging
