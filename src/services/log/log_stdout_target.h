#pragma once

#include <cstdio>

#include "log_target.h"

namespace logging {

// Writes each line to a stdio stream (standard output in the program), under the stream's own lock.
class LogStdoutTarget final : public LogTarget {
 public:
  explicit LogStdoutTarget(std::FILE* stream = stdout) : stream_(stream) {}
  std::expected<void, std::string> write(Level level, const std::string& line) override;

 private:
  std::FILE* stream_;
};

}  // namespace logging
