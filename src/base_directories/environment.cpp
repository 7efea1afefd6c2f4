/*
 * Takes a one-time copy of the process's variables, the user's home folder and the program's path,
 * which lookups then read without touching the process again. A part that cannot be read is left
 * empty rather than reported.
 */
#include "environment.h"

#include <pwd.h>
#include <unistd.h>

#include <system_error>
#include <vector>

extern char** environ;

namespace base_directories {

namespace {

std::filesystem::path home_from_password_database() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

}  // namespace

Environment Environment::from_process() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // emplace keeps the first of two entries with the same name.
    environment.variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  environment.password_home = home_from_password_database();
  std::error_code error;
  environment.executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return environment;
}

// The view points into the map, so it is valid only while this Environment keeps the entry.
std::optional<std::string_view> Environment::get(std::string_view name) const {
  const auto found = variables.find(name);
  if (found == variables.end()) return std::nullopt;
  return std::string_view(found->second);
}

}  // namespace base_directories
