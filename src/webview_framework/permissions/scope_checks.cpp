/*
 * Applies the scopes from PermissionAuthority to the actual path or URL of a call. Each check
 * tries deny entries before allow entries and refuses what no entry covers. File and opener paths
 * go through path_matching, opener URLs through plain globs and fetch URLs through UrlPattern.
 * Only the file check also consults the folders picked during the run. A pattern that cannot be
 * read yields an error of its own instead of the usual refusal.
 */
#include "scope_checks.h"

#include <vector>

#include "glob_pattern.h"
#include "url_pattern.h"

namespace permissions {

namespace {

// Copies the entries of one kind and skips the other, so the URL entries in the opener's global
// scope have no effect on a path check.
template <class Entry>
std::vector<Entry> entries_of(const std::vector<ScopeEntry>& first, const std::vector<ScopeEntry>& second) {
  std::vector<Entry> result;
  for (const auto* list : {&first, &second}) {
    for (const auto& entry : *list) {
      if (const auto* typed = std::get_if<Entry>(&entry)) result.push_back(*typed);
    }
  }
  return result;
}

// The global entries come first, then the command's, as the service reads them.
PathScope path_scope(const CommandScopes& scopes) {
  return {entries_of<PathEntry>(scopes.global.allow, scopes.command.allow),
          entries_of<PathEntry>(scopes.global.deny, scopes.command.deny)};
}

// Compares the URL as plain text, with "*" free to cross "/". The first match ends the search, so
// a bad pattern after it goes unnoticed.
std::expected<bool, std::string> any_url_glob(const std::vector<UrlEntry>& entries, std::string_view url) {
  for (const auto& entry : entries) {
    const auto pattern = GlobPattern::compile(entry.url);
    if (!pattern) return std::unexpected("invalid glob pattern: " + pattern.error());
    if (pattern->matches(url, kUrlGlob)) return true;
  }
  return false;
}

// Here entries are parsed as URL patterns, not globs, and a bad one is reported with a different
// prefix.
std::expected<bool, std::string> any_url_pattern(const std::vector<UrlEntry>& entries, std::string_view url) {
  for (const auto& entry : entries) {
    const auto pattern = UrlPattern::parse(entry.url);
    if (!pattern) return std::unexpected("error deserializing scope: " + pattern.error());
    if (pattern->matches(url)) return true;
  }
  return false;
}

}  // namespace

// On success returns the resolved path, so that the caller works on the place that was judged
// rather than on the text the page sent.
std::expected<FilePath, std::string> file_path_allowed(const CommandScopes& scopes, const RuntimeFileScope& runtime,
                                                       std::string_view path_text, ActsOn acts_on) {
  const auto path = path_argument(path_text);
  if (!path) return std::unexpected(path.error());
  const auto forbidden = [&] { return std::unexpected("forbidden path: " + path->string()); };
  const auto resolved = resolve_file_path(*path);
  // A link that cannot be followed leaves nothing to judge, so the path is refused.
  if (!resolved) return forbidden();

  // Combines two scopes: a denial in either wins, otherwise an allow in either is enough. A folder
  // picked by the user thus stays closed where the command's scope denies it, and an unreadable
  // pattern in either stops the check.
  const auto judge = [&](const std::string& matched) -> std::expected<bool, std::string> {
    const auto from_runtime = runtime.judge(matched);
    if (!from_runtime) return std::unexpected(from_runtime.error());
    const auto from_call = judge_path(path_scope(scopes), matched);
    if (!from_call) return std::unexpected(from_call.error());
    if (*from_runtime == PathVerdict::Forbidden || *from_call == PathVerdict::Forbidden) return false;
    return *from_runtime == PathVerdict::Allowed || *from_call == PathVerdict::Allowed;
  };
  const auto target_allowed = judge(resolved->target.string());
  if (!target_allowed) return std::unexpected(target_allowed.error());
  if (!*target_allowed) return forbidden();
  // Acting on the entry touches the link itself, so both ends must be allowed. For "/d/l" linking
  // to "/e/f", "/e/f" was judged above and "/d/l" is judged here; without a link the two are
  // normally equal and the second pass is skipped.
  if (acts_on == ActsOn::Entry && resolved->entry != resolved->target) {
    const auto entry_allowed = judge(resolved->entry.string());
    if (!entry_allowed) return std::unexpected(entry_allowed.error());
    if (!*entry_allowed) return forbidden();
  }
  return *resolved;
}

// The runtime scope takes no part here, so a folder picked for the file service does not become
// openable through this check.
std::expected<std::filesystem::path, std::string> opener_path_allowed(const CommandScopes& scopes,
                                                                      std::string_view path_text,
                                                                      std::optional<std::string_view> with_program) {
  const auto path = path_argument(path_text);
  if (!path) return std::unexpected(path.error());
  const auto refused = [&] { return std::unexpected("Not allowed to open path " + path->string()); };
  // Naming a program is refused whatever the scopes say, before the path is resolved.
  if (with_program) return refused();
  const auto matched = matched_form(*path);
  if (!matched) return refused();
  const auto verdict = judge_path(path_scope(scopes), *matched);
  if (!verdict) return std::unexpected(verdict.error());
  // Forbidden and NotCovered give the same refusal.
  if (*verdict != PathVerdict::Allowed) return refused();
  return *path;
}

std::expected<void, std::string> opener_url_allowed(const CommandScopes& scopes, std::string_view url,
                                                    std::optional<std::string_view> with_program) {
  const auto refused = [&] { return std::unexpected("Not allowed to open url " + std::string(url)); };
  // As with paths, a chosen program is refused before any entry is read.
  if (with_program) return refused();
  // A URL that matches both lists is refused, because the allow list is not read after a denial.
  const auto denied = any_url_glob(entries_of<UrlEntry>(scopes.global.deny, scopes.command.deny), url);
  if (!denied) return std::unexpected(denied.error());
  if (*denied) return refused();
  const auto allowed = any_url_glob(entries_of<UrlEntry>(scopes.global.allow, scopes.command.allow), url);
  if (!allowed) return std::unexpected(allowed.error());
  if (!*allowed) return refused();
  return {};
}

std::expected<void, std::string> fetch_url_allowed(const CommandScopes& scopes, std::string_view url) {
  const auto refused = [&] { return std::unexpected("url not allowed on the configured scope: " + std::string(url)); };
  // The command's entries come before the global ones, the reverse of the opener. The order cannot
  // change which URLs match; it only decides whether a bad pattern is met before a match.
  const auto denied = any_url_pattern(entries_of<UrlEntry>(scopes.command.deny, scopes.global.deny), url);
  if (!denied) return std::unexpected(denied.error());
  if (*denied) return refused();
  const auto allowed = any_url_pattern(entries_of<UrlEntry>(scopes.command.allow, scopes.global.allow), url);
  if (!allowed) return std::unexpected(allowed.error());
  if (!*allowed) return refused();
  return {};
}

}  // namespace permissions
