/*
 * Converts between RFC 3339 text and DateTime, reading the parts at fixed character positions.
 * Parsing checks the date, then the time, then an optional fraction and the offset, each step
 * relying on the length checks before it. The offset is stored and not applied, so formatting a
 * parsed value gives the same local time back, with a zero offset written as `Z`.
 */
#include "rfc3339.h"

#include <cstdio>

namespace updater {
namespace {

// Refuses to read past the end, so callers may ask for positions the text does not reach. On a bad
// character, out may already hold part of the number.
bool read_digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table, so it must be 1 to 12; parse_rfc3339 tests that earlier in the same
// condition.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::expected<DateTime, std::string> parse_rfc3339(std::string_view text) {
  const auto invalid = [text](std::string_view why) {
    return std::unexpected("invalid RFC 3339 date-time `" + std::string(text) + "`: " + std::string(why));
  };
  DateTime time;
  if (!read_digits(text, 0, 4, time.year) || text.size() < 10 || text[4] != '-' || !read_digits(text, 5, 2, time.month) ||
      text[7] != '-' || !read_digits(text, 8, 2, time.day))
    return invalid("expected a date as YYYY-MM-DD");
  if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > days_in_month(time.year, time.month))
    return invalid("no such calendar date");
  if (text.size() < 19 || (text[10] != 'T' && text[10] != 't') || !read_digits(text, 11, 2, time.hour) ||
      text[13] != ':' || !read_digits(text, 14, 2, time.minute) || text[16] != ':' || !read_digits(text, 17, 2, time.second))
    return invalid("expected a time as THH:MM:SS");
  // Second 60 is let through for leap seconds, at any hour and minute.
  if (time.hour > 23 || time.minute > 59 || time.second > 60) return invalid("time out of range");
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    const std::size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start || at - start > 9) return invalid("expected 1 to 9 digits of a second's fraction");
    time.fraction = std::string(text.substr(start, at - start));
    while (!time.fraction.empty() && time.fraction.back() == '0') time.fraction.pop_back();
  }
  const auto offset = text.substr(at);
  if (offset == "Z" || offset == "z") return time;
  int hours = 0, minutes = 0;
  // The size test comes first because it guards the indexing; exactly six characters also rules
  // out text after the offset.
  if (offset.size() != 6 || (offset[0] != '+' && offset[0] != '-') || !read_digits(offset, 1, 2, hours) ||
      offset[3] != ':' || !read_digits(offset, 4, 2, minutes) || hours > 23 || minutes > 59)
    return invalid("expected an offset as Z or ±HH:MM");
  // The sign covers the minutes too: `-05:30` gives -1 * (5 * 60 + 30) = -330.
  time.offset_minutes = (offset[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
  return time;
}

std::string format_rfc3339(const DateTime& time) {
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  std::string result = text;
  if (!time.fraction.empty()) result += "." + time.fraction;
  if (time.offset_minutes == 0) return result + "Z";
  // Dividing a negative offset would put a sign on both parts; from -330 the magnitude 330 gives 5
  // and 30, printed as `-05:30`.
  const int magnitude = time.offset_minutes < 0 ? -time.offset_minutes : time.offset_minutes;
  std::snprintf(text, sizeof text, "%c%02d:%02d", time.offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return result + text;
}

}  // namespace updater
