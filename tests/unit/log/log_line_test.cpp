/*
 * Formats fixed instants in several time zones and compares whole lines: date, time, level and
 * target in brackets, then the message unchanged, even if it is empty or has a line break.
 */
#include "log_line.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace logging {
namespace {

// Switches the process to another time zone until the end of its scope. tzset() makes the C
// library read TZ again.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // Copied, because setenv may make the pointer from getenv invalid.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_.empty()) unsetenv("TZ");
    else setenv("TZ", old_.c_str(), 1);
    tzset();
  }

 private:
  std::string old_;
};

std::chrono::system_clock::time_point at(std::time_t seconds) { return std::chrono::system_clock::from_time_t(seconds); }

struct LineCase {
  const char* zone;
  std::time_t utc_seconds;
  Level level;
  const char* target;
  const char* message;
  const char* expected;
};

TEST(LogLine, FormatsInLocalTime) {
  // In a POSIX TZ value the sign counts westward: XYZ-02 is two hours ahead of UTC, so 15:29:05
  // becomes 17:29:05, and XYZ+05 is five behind, so 02:00 on 1 January becomes 21:00 the day
  // before.
  const LineCase cases[] = {
      {"UTC0", 1797262145, Level::Info, "helper", "TESK Helper started",
       "[2026-12-14][15:29:05][INFO][helper] TESK Helper started"},
      // East of UTC: the local hour moves forward.
      {"XYZ-02", 1797262145, Level::Error, "webview:App.vue", "boom", "[2026-12-14][17:29:05][ERROR][webview:App.vue] boom"},
      // West of UTC across a year boundary: the local date is the previous day.
      {"XYZ+05", 1798768800, Level::Warn, "updater", "late", "[2026-12-31][21:00:00][WARN][updater] late"},
      {"UTC0", 1798768800, Level::Debug, "files", "two\nlines", "[2027-01-01][02:00:00][DEBUG][files] two\nlines"},
      {"UTC0", 1798768800, Level::Trace, "x", "", "[2027-01-01][02:00:00][TRACE][x] "},
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(format_line(c.level, c.target, c.message, at(c.utc_seconds)), c.expected) << c.zone << " " << c.message;
  }
}

}  // namespace
}  // namespace logging
