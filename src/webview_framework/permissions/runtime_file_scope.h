#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "path_matching.h"

namespace permissions {

enum class Recursion { DirectEntries, AllDescendants };

// Paths the user has handed to the file service during this run (the folder picker). Starts
// empty, is never saved, and is shared by every file command, hence its own lock.
class RuntimeFileScope {
 public:
  // The folder itself and its direct entries, or all its descendants. The folder's own
  // characters are taken literally, never as pattern syntax.
  void allow_directory(const std::filesystem::path& folder, Recursion recursion);
  void allow_file(const std::filesystem::path& file);

  std::expected<PathVerdict, std::string> judge(std::string_view matched) const;

 private:
  mutable std::mutex mutex_;
  PathScope scope_;
};

}  // namespace permissions
