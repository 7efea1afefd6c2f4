#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime_file_scope.h"
#include "scope_entry.h"

namespace permissions {

// The checks a service runs on each path or URL argument, with the scopes that authorize()
// returned for the call. Each fails with the service's own refusal text.

// What a file command acts on: the object a path names (links followed), or the path's own last
// component (remove takes away a link itself, so the link's place must be in the scope too).
enum class ActsOn { Target, Entry };

// File service (every command, exists included): the path to act on, or "forbidden path: " + path.
std::expected<FilePath, std::string> file_path_allowed(const CommandScopes& scopes, const RuntimeFileScope& runtime,
                                                       std::string_view path, ActsOn acts_on = ActsOn::Target);

// Opener open-path; `with_program` is the program the page asked for, if any. No entry of
// this program names one, so any request for a program is refused.
std::expected<std::filesystem::path, std::string> opener_path_allowed(const CommandScopes& scopes,
                                                                      std::string_view path,
                                                                      std::optional<std::string_view> with_program);

// Opener open-url: the whole URL against glob entries in which "*" also crosses "/".
std::expected<void, std::string> opener_url_allowed(const CommandScopes& scopes, std::string_view url,
                                                    std::optional<std::string_view> with_program);

// Fetch service: the URL against URL patterns.
std::expected<void, std::string> fetch_url_allowed(const CommandScopes& scopes, std::string_view url);

}  // namespace permissions
