/*
 * Checks that a save creates missing folders, replaces the old content whole, leaves no temporary
 * file behind and writes through a symbolic link. Here a failure is a plain text, not a structured
 * error.
 */
#include "atomic_file_write.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "temp_dir_test.h"

namespace key_value_store {
namespace {

namespace fs = std::filesystem;

class AtomicFileWriteTest : public unit_test_support::TempDirTest {
 protected:
  // Counts the direct entries of the test folder; a forgotten temporary file would raise the
  // number.
  std::size_t entries() const { return std::distance(fs::directory_iterator(dir_), fs::directory_iterator()); }
};

TEST_F(AtomicFileWriteTest, CreatesMissingFoldersAndReplacesContent) {
  const fs::path path = dir_ / "a" / "b" / "settings.json";
  // The first text is longer than the second, so a tail of the old content would show if the file
  // were overwritten without being cut.
  ASSERT_TRUE(write_file_atomically(path, "first, longer content"));
  ASSERT_TRUE(write_file_atomically(path, "second"));
  EXPECT_EQ(read(path), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(AtomicFileWriteTest, FailedRenameReportsTheSystemErrorAndLeavesNoTemporaryFile) {
  // A non-empty folder where the file should be cannot be replaced by a rename.
  const fs::path path = dir_ / "settings.json";
  fs::create_directories(path / "inside");
  auto written = write_file_atomically(path, "{}");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileWriteTest, SymbolicLinkKeepsPointingAtTheSavedFile) {
  const fs::path real = dir_ / "real.json";
  const fs::path link = dir_ / "settings.json";
  std::ofstream(real) << "old";
  fs::create_symlink(real, link);
  ASSERT_TRUE(write_file_atomically(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(real), "new");
}

}  // namespace
}  // namespace key_value_store
