#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace updater {

// An RFC 3339 date-time as published, kept in its own offset.
struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string fraction;      // digits after the decimal point, trailing zeros removed
  int offset_minutes = 0;    // east of UTC
};

// Accepts "YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM)" with a real calendar date; a date alone is refused.
std::expected<DateTime, std::string> parse_rfc3339(std::string_view text);

// Writes the date-time back in RFC 3339 form ("Z" for a zero offset).
std::string format_rfc3339(const DateTime& time);

}  // namespace updater
