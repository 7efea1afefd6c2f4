#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "grant.h"
#include "base_directories/base_directory.h"

namespace permissions {

// A path pattern split where the pattern syntax begins: `base` is a plain folder or file (a
// resolved path variable is always plain, whatever characters it holds), `below` is glob text
// under it, empty for the base itself.
struct PathEntry {
  std::filesystem::path base;
  std::string below;
};

struct UrlEntry {
  std::string url;
};

using ScopeEntry = std::variant<PathEntry, UrlEntry>;

struct ScopeEntries {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

// What a service applies to one call: the call's command scope and its service's global scope.
struct CommandScopes {
  ScopeEntries command;
  ScopeEntries global;
};

// Resolves a base directory for the path variables; nothing when it cannot be resolved.
using DirectoryLookup = std::function<std::optional<std::filesystem::path>(base_directories::BaseDirectory)>;

// Turns scope values into entries, resolving path variables; an entry whose variable cannot be
// resolved is dropped. Fails with "error deserializing scope: " + reason.
std::expected<ScopeEntries, std::string> convert_scope(const ScopeValues& values, const DirectoryLookup& directories);

// The path entry of a pattern text, or nothing when its variable cannot be resolved.
std::optional<PathEntry> path_entry(std::string_view pattern, const DirectoryLookup& directories);

}  // namespace permissions
