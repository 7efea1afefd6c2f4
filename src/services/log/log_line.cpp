/*
 * Turns a level, target, message and time into one log line. format_line breaks the time into
 * calendar fields through calendar_time, then appends the level's name, the target and the message
 * behind the stamp. Nothing is kept between calls.
 */
#include "log_line.h"

#include <cstdio>
#include <ctime>

namespace logging {
namespace {

// Offsets beyond this are nonsense from broken zone data; such a time stays in UTC.
constexpr long kMaxUtcOffsetSeconds = 25 * 3600 + 59 * 60 + 59;

std::tm calendar_time(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  if (localtime_r(&seconds, &local) != nullptr && local.tm_gmtoff >= -kMaxUtcOffsetSeconds &&
      local.tm_gmtoff <= kMaxUtcOffsetSeconds) {
    return local;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return utc;
}

}  // namespace

// A value outside the five enumerators, possible after a cast, reads as INFO.
std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when) {
  const std::tm t = calendar_time(when);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d][", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  std::string line = stamp;
  // The longest level names take 5 characters and the two separators 2 each, so at most 9 of the
  // 10 extra are used and the appends need no further allocation.
  line.reserve(line.size() + target.size() + message.size() + 10);
  line += level_name(level);
  line += "][";
  line += target;
  line += "] ";
  line += message;
  return line;
}

}  // namespace logging
