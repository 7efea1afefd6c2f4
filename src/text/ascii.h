#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace text {

// Protocol texts (header names, schemes, keywords) compare by ASCII case only, whatever the
// process's locale says about other bytes.
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = ascii_lower(c);
  return lowered;
}

inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

inline bool contains_ignoring_ascii_case(std::string_view text, std::string_view word) {
  return !std::ranges::search(text, word, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); }).empty() ||
         word.empty();
}

// Blank sets of the formats we read.
inline constexpr std::string_view kSpaceAndTab = " \t";              // HTTP's optional whitespace
inline constexpr std::string_view kAsciiWhitespace = " \t\n\f\r";    // the web's ASCII whitespace

inline std::string_view trim(std::string_view text, std::string_view blanks = kAsciiWhitespace) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

}  // namespace text
