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

// A file-service path ready for use. `given` is the page's path, for failure texts. `target` is its
// matched form, the place the scope judged: the service opens it without following any link, so the
// object it acts on is the one that was judged, even when another process swaps a link in between.
// `entry` is the given path's own last component in its folder's matched form: the object that
// remove takes away (a link itself rather than its target).
struct FilePath {
  std::filesystem::path given;
  std::filesystem::path target;
  std::filesystem::path entry;
};

// Nothing when a link on the way cannot be read or links nest too deep.
std::optional<FilePath> resolve_file_path(const std::filesystem::path& given);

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
