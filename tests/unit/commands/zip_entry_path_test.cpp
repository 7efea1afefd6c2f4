/*
 * Checks how names inside an archive become relative paths that cannot climb out of the
 * destination, and which names stand for folders.
 */
#include <gtest/gtest.h>

#include "commands/zip_entry_path.h"

namespace {

using helper::commands::is_folder_entry;
using helper::commands::join_relative;
using helper::commands::kept_components;

// Empty and ".." components are dropped, not resolved: "a/../b" gives "a/b", not "b". "." stays,
// and a backslash is an ordinary character, so "..\x" is one component.
TEST(ZipEntryPath, KeepsOnlyComponentsBelowTheDestination) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b.txt", "a/b.txt"},   {"../../x", "x"},     {"/abs/x", "abs/x"},         {"a//b", "a/b"},
      {"./c", "./c"},           {"a/../b", "a/b"},    {"a\\b.txt", "a\\b.txt"},    {"..\\x", "..\\x"},
      {"..", ""},               {"/", ""},            {"", ""},                    {"../..//", ""},
      {"a/./b", "a/./b"},       {"...", "..."},       {"a/..", "a"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(join_relative(kept_components(name)), expected) << name;
}

TEST(ZipEntryPath, FolderEntriesEndWithEitherSlash) {
  EXPECT_TRUE(is_folder_entry("a/"));
  EXPECT_TRUE(is_folder_entry("a\\"));
  EXPECT_FALSE(is_folder_entry("a"));
  EXPECT_FALSE(is_folder_entry("a/b"));
}

}  // namespace
