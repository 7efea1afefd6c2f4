/*
 * Turns a path sent by the page into one plain text and judges it against glob patterns.
 * path_argument() reads the argument, resolve() follows links as far as the path exists, and
 * rebuild() writes the result with single slashes. Pattern bases go through rebuild() too, so both
 * sides of a comparison have the same spelling. judge_path() then compiles the texts of each entry
 * and tries them against the matched form.
 */
#include "path_matching.h"

#include <gio/gio.h>

#include <system_error>

#include "glob_pattern.h"

namespace permissions {

namespace fs = std::filesystem;

namespace {

// Two dangling links that point at each other would otherwise send resolve() round without end.
constexpr int kMaxLinkDepth = 40;

// Drops the root, "." and the empty part after a trailing slash, but keeps "..": "/a//b/./c/"
// gives a, b, c.
std::vector<std::string> components_of(const fs::path& path) {
  std::vector<std::string> components;
  for (const auto& part : path.relative_path()) {
    const std::string text = part.string();
    if (!text.empty() && text != ".") components.push_back(text);
  }
  return components;
}

// Gives "/a/b/c" for "/a//b/./c/", "/" for the root and an empty text for an empty path.
std::string rebuild(const fs::path& path) {
  std::string text = path.has_root_directory() ? "/" : "";
  bool first = true;
  for (const auto& component : components_of(path)) {
    if (!first) text += '/';
    text += component;
    first = false;
  }
  return text;
}

// Walks down while components exist, then makes that part canonical and appends the rest. If "/d"
// exists and "new" does not, "/d/new/x" becomes the canonical form of "/d" followed by "new/x".
std::optional<fs::path> resolve(const fs::path& path, int depth) {
  if (depth > kMaxLinkDepth) return std::nullopt;
  const auto components = components_of(path);
  fs::path existing = path.has_root_directory() ? fs::path("/") : fs::path();
  std::size_t index = 0;
  for (; index < components.size(); ++index) {
    const fs::path next = existing / components[index];
    std::error_code error;
    // Follows links, so a link whose target is missing counts as not existing and reaches the
    // check below.
    if (fs::exists(next, error)) {
      existing = next;
      continue;
    }
    // A dangling link still decides where a write would land: judge its target instead.
    if (fs::is_symlink(fs::symlink_status(next, error))) {
      fs::path target = fs::read_symlink(next, error);
      if (error) return std::nullopt;
      // A relative link target counts from the folder that holds the link, not from the working
      // directory.
      if (target.is_relative()) target = existing / target;
      for (std::size_t rest = index + 1; rest < components.size(); ++rest) target /= components[rest];
      // Starts again from the top because the target may itself lead through further links.
      return resolve(target, depth + 1);
    }
    break;
  }
  fs::path result;
  // Empty when not even the first component of a relative path exists; canonical() would fail on
  // it, so the path stays relative.
  if (!existing.empty()) {
    std::error_code error;
    result = fs::canonical(existing, error);
    if (error) return std::nullopt;
  }
  for (; index < components.size(); ++index) result /= components[index];
  return result;
}

std::string joined(const fs::path& base, std::string_view below) {
  std::string text = GlobPattern::escape(rebuild(base));
  if (below.empty()) return text;
  if (!text.empty() && text.back() != '/') text += '/';
  text += below;
  return text;
}

// Stops at the first match or the first pattern that fails to compile, so a bad entry matters only
// if no earlier one matched.
std::expected<bool, std::string> any_matches(const std::vector<PathEntry>& entries, std::string_view matched) {
  for (const auto& entry : entries) {
    for (const auto& text : pattern_texts(entry)) {
      const auto pattern = GlobPattern::compile(text);
      if (!pattern) return std::unexpected("invalid glob pattern: " + pattern.error());
      if (pattern->matches(matched, kPathGlob)) return true;
    }
  }
  return false;
}

}  // namespace

std::expected<fs::path, std::string> path_argument(std::string_view text) {
  // The system would stop reading at a NUL, so the judged path and the opened one would differ.
  if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string("path contains a NUL character"));
  // The length test must come first, as the view need not end in a NUL and the comparison reads
  // five characters.
  if (text.size() < 5 || g_ascii_strncasecmp(text.data(), "file:", 5) != 0) return fs::path(text);
  const std::string url(text);
  gchar* host = nullptr;
  GError* error = nullptr;
  gchar* file_name = g_filename_from_uri(url.c_str(), &host, &error);
  // A URL that names another machine is refused, since its path would otherwise be taken as a
  // local one.
  const bool local_host = host == nullptr || *host == '\0' || g_ascii_strcasecmp(host, "localhost") == 0;
  std::expected<fs::path, std::string> result = std::unexpected("invalid file URL: " + url);
  // Copies the name, which has to happen before the buffer is freed below.
  if (file_name != nullptr && local_host) result = fs::path(file_name);
  g_free(file_name);
  g_free(host);
  g_clear_error(&error);
  return result;
}

std::optional<std::string> matched_form(const fs::path& path) {
  const auto resolved = resolve(path, 0);
  if (!resolved) return std::nullopt;
  return rebuild(*resolved);
}

std::optional<FilePath> resolve_file_path(const fs::path& given) {
  const auto target = matched_form(given);
  if (!target) return std::nullopt;
  const auto components = components_of(given);
  // A path such as "/" has no last component to split off, so entry and target are the same.
  if (components.empty()) return FilePath{given, *target, *target};
  fs::path folder = given.has_root_directory() ? fs::path("/") : fs::path(".");
  for (std::size_t i = 0; i + 1 < components.size(); ++i) folder /= components[i];
  const auto folder_form = matched_form(folder);
  if (!folder_form) return std::nullopt;
  // If "/d/l" links to "/e/f", target is "/e/f" and entry is "/d/l", because only the folder was
  // resolved.
  return FilePath{given, *target, fs::path(*folder_form) / components.back()};
}

std::vector<std::string> pattern_texts(const PathEntry& entry) {
  std::vector<std::string> texts{joined(entry.base, entry.below)};
  // Judged paths are already resolved, so an entry reached through a link needs this second text
  // to match. It is worked out on each judgement, so a link changed during the run is taken into
  // account.
  if (const auto canonical = resolve(entry.base, 0)) {
    auto text = joined(*canonical, entry.below);
    if (text != texts.front()) texts.push_back(std::move(text));
  }
  return texts;
}

// Keeps Forbidden apart from NotCovered so that a caller combining several scopes can let a denial
// in one override an allow in another.
std::expected<PathVerdict, std::string> judge_path(const PathScope& scope, std::string_view matched) {
  const auto denied = any_matches(scope.deny, matched);
  if (!denied) return std::unexpected(denied.error());
  if (*denied) return PathVerdict::Forbidden;
  const auto allowed = any_matches(scope.allow, matched);
  if (!allowed) return std::unexpected(allowed.error());
  return *allowed ? PathVerdict::Allowed : PathVerdict::NotCovered;
}

}  // namespace permissions
