#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scope_entry.h"

namespace permissions {

// A path argument as the page sends it: a path text or a "file:" URL.
std::expected<std::filesystem::path, std::string> path_argument(std::string_view text);

// The form of a call's path that the patterns judge: symbolic links are followed (also in the
// part of the path that exists before a missing tail), the existing part is made canonical, and
// the missing tail is kept as written, ".." included, so it can never match a wildcard. Nothing
// when a link cannot be read or links nest too deep.
std::optional<std::string> matched_form(const std::filesystem::path& path);

// The glob texts of an entry: as written and, when it differs, with its existing leading folder
// made canonical, so that entries under a linked folder also match the link's target.
std::vector<std::string> pattern_texts(const PathEntry& entry);

// A list of path entries judged as a whole against a matched form.
struct PathScope {
  std::vector<PathEntry> allow;
  std::vector<PathEntry> deny;
};

enum class PathVerdict { Allowed, Forbidden, NotCovered };

// Deny entries first, then allow entries. Fails with "invalid glob pattern: " + reason.
std::expected<PathVerdict, std::string> judge_path(const PathScope& scope, std::string_view matched);

}  // namespace permissions
