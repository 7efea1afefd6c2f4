#pragma once

#include <string_view>
#include <vector>

namespace text {

// The pieces between separators, empty ones kept; a separator at the very end starts no piece.
inline std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const auto end = text.find(separator);
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + separator.size());
  }
  return pieces;
}

}  // namespace text
