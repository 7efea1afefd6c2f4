/*
 * Finds one key in the text of a user-dirs.dirs file. The text is consumed line by line; each line
 * is trimmed, split at its first "=", unquoted and checked, and a line that fails a step is passed
 * over. Scanning goes on to the end, so a later invalid line for the key leaves an earlier result
 * in place.
 */
#include "user_dirs.h"

#include <string>

#include "text/ascii.h"

namespace base_directories {

namespace {

std::string_view trim(std::string_view text) { return text::trim(text, " \t\r"); }

// The value as the shell would read it: a double-quoted text with backslash escapes, or a bare word.
std::optional<std::string> unquote(std::string_view value) {
  if (value.empty() || value.front() != '"') return std::string(value);
  std::string result;
  for (std::size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') return result;
    // The character after a backslash is taken literally, so an escaped quote does not end the
    // value.
    if (c == '\\' && i + 1 < value.size()) {
      result.push_back(value[++i]);
    } else {
      result.push_back(c);
    }
  }
  return std::nullopt;  // No closing quote.
}

std::filesystem::path without_trailing_separator(std::filesystem::path path) {
  // Normalizing keeps a trailing slash: "/data//music/" becomes "/data/music/" here and loses the
  // last slash below, while the root "/" stays.
  path = path.lexically_normal();
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::optional<std::filesystem::path> user_dir_entry(std::string_view file_text, std::string_view key,
                                                    const std::filesystem::path& home) {
  std::optional<std::filesystem::path> result;
  while (!file_text.empty()) {
    const auto end = file_text.find('\n');
    const std::string_view line = trim(file_text.substr(0, end));
    file_text = end == std::string_view::npos ? std::string_view{} : file_text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || trim(line.substr(0, equals)) != key) continue;
    const auto value = unquote(trim(line.substr(equals + 1)));
    if (!value) continue;
    constexpr std::string_view kHome = "$HOME";
    if (value->starts_with(kHome)) {
      const std::string_view rest = std::string_view(*value).substr(kHome.size());
      // What follows $HOME has to be empty or start with a slash, so "$HOMER/x" is not taken for a
      // folder below home.
      if (home.empty() || (!rest.empty() && rest.front() != '/')) continue;
      result = without_trailing_separator(home.string() + std::string(rest));
    } else if (value->starts_with('/')) {
      result = without_trailing_separator(*value);
    }
  }
  return result;
}

}  // namespace base_directories
