/*
 * Turns the JSON scope values of a grant into typed path and URL entries. convert_scope runs
 * through the allow list and then the deny list, convert_value checks the shape of each value, and
 * "path" text goes on to path_entry, which resolves a leading variable through the caller's
 * lookup. The first malformed value makes the whole conversion fail, so a caller gets either both
 * lists or an error.
 */
#include "scope_entry.h"

#include "path_variables.h"

namespace permissions {

namespace {

std::vector<std::string_view> split_components(std::string_view text) {
  std::vector<std::string_view> components;
  while (!text.empty()) {
    const auto slash = text.find('/');
    const auto component = text.substr(0, slash);
    // Empty and "." components vanish; ".." is dropped so a pattern can never climb out of its base.
    if (!component.empty() && component != "." && component != "..") components.push_back(component);
    // Without a slash this was the last component; npos + 1 would wrap to 0 and the loop would
    // never end.
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return components;
}

bool has_pattern_character(std::string_view component) {
  return component.find_first_of("*?[]") != std::string_view::npos;
}

// An error means a malformed value, an empty optional a well-formed one whose variable has no
// directory; the caller has to test both.
std::expected<std::optional<ScopeEntry>, std::string> convert_value(const ScopeValue& value,
                                                                    const DirectoryLookup& directories) {
  if (!value.is_object() || value.size() != 1) {
    // With the replace handler dump substitutes invalid UTF-8, where the default handler would
    // throw while the message is built.
    return std::unexpected("expected a map with a single member \"path\" or \"url\", got " +
                           value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  const auto only = value.begin();
  const std::string& key = only.key();
  const ScopeValue& member = only.value();
  if (!member.is_string())
    return std::unexpected("\"" + key + "\" must be a string, got " +
                           member.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  const auto& text = member.get_ref<const std::string&>();
  if (key == "url") return std::optional<ScopeEntry>(UrlEntry{text});
  if (key != "path") return std::unexpected("unknown scope member \"" + key + "\"");
  const auto entry = path_entry(text, directories);
  if (!entry) return std::optional<ScopeEntry>();
  return std::optional<ScopeEntry>(*entry);
}

}  // namespace

std::optional<PathEntry> path_entry(std::string_view pattern, const DirectoryLookup& directories) {
  const auto components = split_components(pattern);
  PathEntry entry;
  std::size_t next = 0;
  if (!components.empty()) {
    // Only the first component of a pattern without a leading slash can be a variable; next = 1
    // keeps its name out of the base.
    if (const auto variable = path_variable(components.front()); variable && !pattern.starts_with('/')) {
      const auto directory = directories(*variable);
      if (!directory) return std::nullopt;
      entry.base = *directory;
      next = 1;
    }
  }
  if (next == 0 && pattern.starts_with('/')) entry.base = "/";
  for (; next < components.size() && !has_pattern_character(components[next]); ++next) {
    entry.base /= components[next];
  }
  for (; next < components.size(); ++next) {
    if (!entry.below.empty()) entry.below += '/';
    entry.below += components[next];
  }
  return entry;
}

std::expected<ScopeEntries, std::string> convert_scope(const ScopeValues& values, const DirectoryLookup& directories) {
  ScopeEntries entries;
  for (const auto& [source, target] : {std::pair{&values.allow, &entries.allow}, {&values.deny, &entries.deny}}) {
    for (const auto& value : *source) {
      auto converted = convert_value(value, directories);
      if (!converted) return std::unexpected("error deserializing scope: " + converted.error());
      if (*converted) target->push_back(std::move(**converted));
    }
  }
  return entries;
}

}  // namespace permissions
