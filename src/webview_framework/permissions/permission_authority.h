#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "grant.h"
#include "scope_entry.h"
#include "base_directories/directory_resolver.h"

namespace permissions {

// Where the calling page was loaded from: the embedded assets, or a remote URL.
struct PageOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url;

  static PageOrigin local() { return {}; }
  static PageOrigin remote(std::string url) { return {Kind::Remote, std::move(url)}; }
};

struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  PageOrigin origin;
};

// Decides every service call against the grant and hands the command the scopes it must apply.
// One lock covers the decision and the per-scope caches, so path variables are resolved once
// per scope id however many threads call.
class PermissionAuthority {
 public:
  PermissionAuthority(Grant grant, DirectoryLookup directories);
  PermissionAuthority(Grant grant, base_directories::DirectoryResolver resolver);

  // The command's scopes when the caller may run it; otherwise
  // "Command " + command + " not allowed by ACL". The program's own commands (no service
  // marker) pass with empty scopes unless the grant checks them.
  std::expected<CommandScopes, std::string> authorize(std::string_view command, const Caller& caller) const;

  // A call from the embedded page in the webview of the same label as its window.
  std::expected<CommandScopes, std::string> authorize(std::string_view command, std::string_view window_label) const;

 private:
  std::expected<ScopeEntries, std::string> command_scope(std::uint64_t id) const;
  std::expected<ScopeEntries, std::string> global_scope(std::string_view service) const;

  Grant grant_;
  DirectoryLookup directories_;
  mutable std::mutex mutex_;
  mutable std::map<std::uint64_t, ScopeEntries> command_cache_;
  mutable std::map<std::string, ScopeEntries, std::less<>> global_cache_;
};

}  // namespace permissions
