#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace base_directories {

// A snapshot of what the directory rules read from the process, so that tests can
// pass their own and later setenv calls elsewhere cannot race with the resolver.
struct Environment {
  std::map<std::string, std::string, std::less<>> variables;
  // Home from the password database, used when HOME is unset or not absolute.
  std::filesystem::path password_home;
  // The running program's file (/proc/self/exe).
  std::filesystem::path executable;

  static Environment from_process();

  std::optional<std::string_view> get(std::string_view name) const;
};

}  // namespace base_directories
