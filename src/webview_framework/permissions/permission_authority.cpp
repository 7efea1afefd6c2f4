/*
 * Decides whether a caller may run a command and gathers the scope entries the command must apply.
 * authorize() looks the command up, keeps the grants that fit the page's origin and labels, and
 * merges their command scopes with the global scope of the service. Scopes are converted on first
 * use and cached by const methods, so authorize() holds the mutex across both cache helpers. The
 * grant itself does not change after construction.
 */
#include "permission_authority.h"

#include <utility>

#include "command_identifier.h"
#include "glob_pattern.h"
#include "url_pattern.h"

namespace permissions {

namespace {

// An empty list matches nothing, and a pattern that does not compile is passed over as no match.
bool label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& text : patterns) {
    const auto pattern = GlobPattern::compile(text);
    if (pattern && pattern->matches(label, kLabelGlob)) return true;
  }
  return false;
}

// Local grants never serve a remote page, nor remote grants a local one. A URL pattern that cannot
// be parsed matches nothing.
bool context_matches(const ExecutionContext& context, const PageOrigin& origin) {
  if (context.kind == ExecutionContext::Kind::Local) return origin.kind == PageOrigin::Kind::Local;
  if (origin.kind != PageOrigin::Kind::Remote) return false;
  const auto pattern = UrlPattern::parse(context.url_pattern);
  return pattern && pattern->matches(origin.url);
}

// Deny entries are merged as well, so a denial from one grant also bars what another grant of the
// same command allows.
void append(ScopeEntries& target, const ScopeEntries& source) {
  target.allow.insert(target.allow.end(), source.allow.begin(), source.allow.end());
  target.deny.insert(target.deny.end(), source.deny.begin(), source.deny.end());
}

}  // namespace

PermissionAuthority::PermissionAuthority(Grant grant, DirectoryLookup directories)
    : grant_(std::move(grant)), directories_(std::move(directories)) {}

PermissionAuthority::PermissionAuthority(Grant grant, base_directories::DirectoryResolver resolver)
    : PermissionAuthority(std::move(grant),
                          [resolver = std::move(resolver)](
                              base_directories::BaseDirectory directory) -> std::optional<std::filesystem::path> {
                            // The lookup has no place for an error, so a failed resolution becomes
                            // an empty result and its reason is dropped.
                            auto resolved = resolver.resolve(directory);
                            if (!resolved) return std::nullopt;
                            return *std::move(resolved);
                          }) {}

std::expected<CommandScopes, std::string> PermissionAuthority::authorize(std::string_view command,
                                                                         std::string_view window_label) const {
  return authorize(command, Caller{window_label, window_label, PageOrigin::local()});
}

std::expected<CommandScopes, std::string> PermissionAuthority::authorize(std::string_view command,
                                                                         const Caller& caller) const {
  const auto service = service_of(command);
  // Runs before the lock because it reads only the grant, not the caches. The denied map is not
  // consulted for these commands.
  if (!service && grant_.own_commands == OwnCommands::Unchecked) return CommandScopes{};

  const auto refusal = [&] { return std::unexpected("Command " + std::string(command) + " not allowed by ACL"); };
  std::lock_guard lock(mutex_);
  // Only the key counts: a command listed here is refused whatever window, webview or origin its
  // denied grant names.
  if (grant_.denied.contains(command)) return refusal();
  const auto allowed = grant_.allowed.find(command);
  if (allowed == grant_.allowed.end()) return refusal();

  CommandScopes scopes;
  bool any_kept = false;
  for (const auto& grant : allowed->second) {
    if (!context_matches(grant.context, caller.origin)) continue;
    // One matching label is enough, so a grant for window "main" also covers a webview with a
    // different label inside it.
    if (!label_matches(grant.webview_patterns, caller.webview_label) &&
        !label_matches(grant.window_patterns, caller.window_label)) {
      continue;
    }
    // Set before the scope id is looked at, since a grant without a scope still permits the
    // command.
    any_kept = true;
    if (!grant.scope_id) continue;
    auto entries = command_scope(*grant.scope_id);
    // One scope that cannot be converted fails the call, even if another grant already fitted.
    if (!entries) return std::unexpected(entries.error());
    append(scopes.command, *entries);
  }
  if (!any_kept) return refusal();
  // The program's own commands have no service and therefore no global scope, even when they are
  // checked.
  if (service) {
    auto global = global_scope(*service);
    if (!global) return std::unexpected(global.error());
    scopes.global = *std::move(global);
  }
  return scopes;
}

// Expects mutex_ to be held by authorize() and must not lock it again, as std::mutex is not
// recursive.
std::expected<ScopeEntries, std::string> PermissionAuthority::command_scope(std::uint64_t id) const {
  if (const auto cached = command_cache_.find(id); cached != command_cache_.end()) return cached->second;
  const auto values = grant_.command_scopes.find(id);
  if (values == grant_.command_scopes.end()) {
    return std::unexpected("missing command scope for key " + std::to_string(id));
  }
  auto entries = convert_scope(values->second, directories_);
  // Only successes are stored, so a failed conversion is tried again at the next call. Stored
  // entries keep their directories for the life of this object.
  if (entries) command_cache_.emplace(id, *entries);
  return entries;
}

std::expected<ScopeEntries, std::string> PermissionAuthority::global_scope(std::string_view service) const {
  if (const auto cached = global_cache_.find(service); cached != global_cache_.end()) return cached->second;
  const auto values = grant_.global_scopes.find(service);
  // Unlike a missing command scope, this is normal: a service such as "log" has no global entries.
  if (values == grant_.global_scopes.end()) return ScopeEntries{};
  auto entries = convert_scope(values->second, directories_);
  if (entries) global_cache_.emplace(std::string(service), *entries);
  return entries;
}

}  // namespace permissions
