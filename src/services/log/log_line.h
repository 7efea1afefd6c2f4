#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "logging/log.h"

namespace logging {

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_name(Level level);

// "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message" in local time, without a line end.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when);

}  // namespace logging
