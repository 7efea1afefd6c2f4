/*
 * Collects the folders and files opened up during the run and judges paths against them. Both
 * entries of a folder are added under one lock, so no judgement sees only the first.
 */
#include "runtime_file_scope.h"

namespace permissions {

void RuntimeFileScope::allow_directory(const std::filesystem::path& folder, Recursion recursion) {
  std::lock_guard lock(mutex_);
  // An empty `below` makes the pattern end at the folder itself.
  scope_.allow.push_back(PathEntry{folder, {}});
  scope_.allow.push_back(PathEntry{folder, recursion == Recursion::AllDescendants ? "**" : "*"});
}

void RuntimeFileScope::allow_file(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  scope_.allow.push_back(PathEntry{file, {}});
}

std::expected<PathVerdict, std::string> RuntimeFileScope::judge(std::string_view matched) const {
  std::lock_guard lock(mutex_);
  return judge_path(scope_, matched);
}

}  // namespace permissions
