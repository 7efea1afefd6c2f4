#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base_directory.h"
#include "environment.h"

namespace base_directories {

// The failure text of a base directory that cannot be resolved.
inline constexpr std::string_view kUnknownPath = "unknown path";

// Resolves the base directories by the XDG rules. Nothing is created on disk.
class DirectoryResolver {
 public:
  DirectoryResolver(Environment environment, std::string app_identifier);

  // The resolver of the running program: its environment and the built-in identifier.
  static DirectoryResolver for_this_process();

  std::expected<std::filesystem::path, std::string> resolve(BaseDirectory directory) const;

  // The resolve-directory command: the page sends the base directory as a number.
  std::expected<std::filesystem::path, std::string> resolve_number(std::int64_t number) const;

 private:
  std::expected<std::filesystem::path, std::string> home() const;
  std::expected<std::filesystem::path, std::string> xdg_home(std::string_view variable,
                                                             std::string_view default_below_home) const;
  std::expected<std::filesystem::path, std::string> user_dir(std::string_view key) const;

  Environment environment_;
  std::string app_identifier_;
};

}  // namespace base_directories
