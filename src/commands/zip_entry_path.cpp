/*
 * Turns a ZIP entry name into path components and those back into one "/"-joined text. For
 * example, "../a//b" is kept as "a" and "b", which join to "a/b".
 */
#include "commands/zip_entry_path.h"

namespace helper::commands {

std::vector<std::string> kept_components(std::string_view name) {
  std::vector<std::string> kept;
  std::size_t start = 0;
  // Equality is allowed so that a name ending in "/" gets a last round: for "a/" it starts at 2,
  // finds an empty component and drops it.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view component = name.substr(start, end - start);
    if (!component.empty() && component != "..") kept.emplace_back(component);
    start = end + 1;
  }
  return kept;
}

bool is_folder_entry(std::string_view name) { return name.ends_with('/') || name.ends_with('\\'); }

std::string join_relative(const std::vector<std::string>& components) {
  std::string joined;
  for (const std::string& component : components) {
    if (!joined.empty()) joined += '/';
    joined += component;
  }
  return joined;
}

}  // namespace helper::commands
