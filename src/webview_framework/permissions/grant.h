#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace permissions {

// Null, boolean, number, text, list or map; every entry of this program is {"path": ...} or {"url": ...}.
using ScopeValue = nlohmann::json;

// Where the calling page must come from for a grant to apply.
struct ExecutionContext {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url_pattern;  // Remote only: a URL pattern over the page's URL.

  static ExecutionContext local() { return {}; }
  static ExecutionContext remote(std::string pattern) { return {Kind::Remote, std::move(pattern)}; }
};

// One way in which a command is allowed (or denied).
struct CommandGrant {
  ExecutionContext context;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<std::uint64_t> scope_id;
};

struct ScopeValues {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

enum class OwnCommands { Unchecked, Checked };

using CommandGrants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// What the permission authority holds; built once and never changed.
struct Grant {
  CommandGrants allowed;
  CommandGrants denied;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues, std::less<>> global_scopes;  // keyed by service name
  OwnCommands own_commands = OwnCommands::Unchecked;
};

}  // namespace permissions
