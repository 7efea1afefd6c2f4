/*
 * Builds the permission table in code rather than from a file. Each allow() call appends one
 * CommandGrant under its command's key, and its optional number points into command_scopes, filled
 * further down. That number is the only link between the two halves: an id without an entry there
 * makes PermissionAuthority::authorize fail for the command. Entries in global_scopes are keyed by
 * service name instead and are added for a granted command of that service. The denied map stays
 * empty, so a service command is refused only because no grant fits it.
 */
#include "main_window_grant.h"

#include <initializer_list>
#include <string_view>

#include "command_identifier.h"

namespace permissions {

namespace {

// Every grant of this program: the embedded page, in window "main", any webview.
void allow(Grant& grant, std::string_view service, std::string_view command,
           std::optional<std::uint64_t> scope_id = std::nullopt) {
  // Appending keeps earlier grants, so a command listed twice has two alternatives. The empty
  // webview list matches no label, which leaves the window label "main" to decide; that is why it
  // makes no difference which webview of that window calls.
  grant.allowed[service_command(service, command)].push_back(
      CommandGrant{ExecutionContext::local(), {"main"}, {}, scope_id});
}

// Grants made here carry no scope id, so their commands receive just the global scope of the
// service, if it has one.
void allow_all(Grant& grant, std::string_view service, std::initializer_list<std::string_view> commands) {
  for (const auto command : commands) allow(grant, service, command);
}

// Fills the allow list only. What the patterns do not cover is refused for lack of a match, not by
// a deny entry.
ScopeValues paths(std::initializer_list<std::string_view> patterns) {
  ScopeValues values;
  // The inner braces make a name and value pair, which the JSON library turns into an object:
  // "$APPLOG" becomes {"path": "$APPLOG"}. With a single pair of braces the result would be a
  // two-element array.
  for (const auto pattern : patterns) values.allow.push_back({{"path", pattern}});
  return values;
}

// Same shape as paths(), but with "url" as the member name, so that URL checks pick the entries up
// and path checks skip them.
ScopeValues urls(std::initializer_list<std::string_view> patterns) {
  ScopeValues values;
  for (const auto pattern : patterns) values.allow.push_back({{"url", pattern}});
  return values;
}

}  // namespace

Grant main_window_grant() {
  Grant grant;
  // Commands without a service marker then pass before any window, webview or origin check and get
  // empty scopes.
  grant.own_commands = OwnCommands::Unchecked;

  // File service. exists and read-dir also have an unscoped grant from the metadata set.
  allow(grant, "file", "exists", 6);
  // An unscoped grant adds no entries and does not lift the path check: the merged scope of exists
  // is still id 6 plus the global "file" entries. The same holds for read-dir with id 4.
  allow(grant, "file", "exists");
  // With no scope id, these are judged by the global "file" entries and the folders picked during
  // the run.
  allow_all(grant, "file", {"stat", "lstat", "fstat", "size"});
  allow(grant, "file", "mkdir", 1);
  allow(grant, "file", "open", 2);
  allow(grant, "file", "write", 2);
  allow(grant, "file", "read-dir", 4);
  allow(grant, "file", "read-dir");
  allow(grant, "file", "read-file", 3);
  allow(grant, "file", "remove", 5);
  allow(grant, "file", "watch", 7);
  allow(grant, "file", "write-file", 2);

  // Fetch service: one scope id per command, all with the same URLs.
  allow(grant, "fetch", "fetch", 10);
  allow(grant, "fetch", "cancel", 11);
  allow(grant, "fetch", "send", 12);
  allow(grant, "fetch", "read-body", 13);
  allow(grant, "fetch", "cancel-body", 14);

  // Opener service.
  allow(grant, "opener", "open-path", 8);
  // Has no id because its URLs come from the global "opener" scope set at the end.
  allow(grant, "opener", "open-url");
  allow(grant, "opener", "reveal");
  allow(grant, "opener", "reveal", 9);

  // Window service: bringing the window forward, the drag region's maximise toggle, and queries.
  allow_all(grant, "window", {"un-minimise", "show", "set-focus", "drag-toggle-maximise"});
  allow_all(grant, "window",
            {"monitors",     "current-monitor", "primary-monitor", "monitor-at-point", "cursor-position",
             "windows",      "inner-position",  "outer-position",  "inner-size",       "outer-size",
             "scale-factor", "theme",           "title",           "is-always-on-top", "is-closable",
             "is-decorated", "is-enabled",      "is-focused",      "is-full-screen",   "is-maximisable",
             "is-maximised", "is-minimisable",  "is-minimised",    "is-resizable",     "is-visible"});

  allow_all(
      grant, "app",
      {"name", "version", "identifier", "package-type", "framework-version", "register-listener", "remove-listener"});
  allow_all(grant, "event", {"listen", "unlisten", "emit", "emit-to"});
  allow_all(
      grant, "path",
      {"resolve-directory", "base-name", "folder-name", "extension", "is-absolute", "join", "normalise", "resolve"});
  allow_all(grant, "resource", {"close"});
  allow_all(grant, "dialog", {"message", "open", "save"});
  allow_all(grant, "deep-link", {"get-current", "register"});
  allow_all(grant, "log", {"write"});
  allow_all(grant, "process", {"restart", "exit"});
  allow_all(grant, "store",
            {"load", "get", "set", "save", "clear", "delete", "entries", "get-store", "has", "keys", "length", "reload",
             "reset", "values"});
  allow_all(grant, "secure-store",
            {"initialize", "load-client", "create-client", "get-record", "save-record", "save", "run-procedure",
             "save-secret"});
  allow_all(grant, "updater", {"check", "download-and-install", "download", "install"});

  // Built-in services the page never calls but the default sets allow.
  allow_all(grant, "image", {"new", "from-bytes", "from-path", "pixel-data", "size"});
  allow_all(grant, "menu",
            {"new",
             "append",
             "prepend",
             "insert",
             "remove",
             "remove-at",
             "items",
             "get",
             "popup",
             "create-default",
             "set-as-app-menu",
             "set-as-window-menu",
             "text",
             "set-text",
             "is-enabled",
             "set-enabled",
             "is-checked",
             "set-checked",
             "set-accelerator",
             "set-icon",
             "set-as-windows-menu",
             "set-as-help-menu"});
  allow_all(grant, "tray",
            {"new", "get-by-id", "remove-by-id", "set-icon", "set-menu", "set-tooltip", "set-title", "set-visible",
             "set-temporary-icon-folder", "set-icon-as-template", "set-menu-on-left-click"});
  allow_all(grant, "webview", {"webviews", "webview-position", "webview-size", "toggle-devtools"});

  // Ids 1 to 5 hold the same pattern under separate keys, so one can be changed without touching
  // the others. Id 2 is shared by open, write and write-file, so a change there affects all three.
  grant.command_scopes[1] = paths({"$DOCUMENT/**"});
  grant.command_scopes[2] = paths({"$DOCUMENT/**"});
  grant.command_scopes[3] = paths({"$DOCUMENT/**"});
  grant.command_scopes[4] = paths({"$DOCUMENT/**"});
  grant.command_scopes[5] = paths({"$DOCUMENT/**"});
  // exists and watch also see hidden files such as an editor's lock file.
  grant.command_scopes[6] = paths({"$DOCUMENT/**", "$DOCUMENT/**/.*", "$DOCUMENT/**/.~lock.*#"});
  grant.command_scopes[7] = paths({"$DOCUMENT/**", "$DOCUMENT/**/.*"});
  // A pattern without wildcards matches one path, so the log folder itself is listed beside what
  // lies below it.
  grant.command_scopes[8] = paths({"$DOCUMENT/**", "$APPLOG", "$APPLOG/**"});
  grant.command_scopes[9] = paths({"$DOCUMENT/**"});
  // The bounds must follow the ids given to the five fetch grants above; a sixth command with id
  // 15 would need the loop extended.
  for (std::uint64_t id = 10; id <= 14; ++id) grant.command_scopes[id] = urls({"https://**", "http://*:**"});

  // The app folders themselves, not their contents.
  grant.global_scopes["file"] = paths({"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"});
  grant.global_scopes["opener"] = urls({"mailto:*", "tel:*", "http://*", "https://*"});
  return grant;
}

}  // namespace permissions
