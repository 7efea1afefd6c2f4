/*
 * Drives one atomic save at a time in a real temporary folder and then looks at what is left on
 * disk. The save writes the new bytes to a temporary file beside the target and renames it into
 * place; the before_rename hook runs between the two, so a test can inspect that state or return
 * an error to stop there. A failure names its step, the system's reason and the temporary file if
 * there is one. The last test covers the cleanup of temporaries whose process has ended.
 */
#include "file_io/atomic_file_write.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>

#include "temp_dir_test.h"

namespace file_io {
namespace {

namespace fs = std::filesystem;

class AtomicFileWriteTest : public unit_test_support::TempDirTest {
 protected:
  // Sorted, because directory iteration has no defined order and the tests compare whole lists.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

};

// Returned from a before_rename hook, this error stops the save before the target changes.
std::expected<void, std::string> interrupted(const fs::path&) { return std::unexpected(std::string("interrupted")); }

TEST_F(AtomicFileWriteTest, SaveInterruptedBeforeTheRenameLeavesTheOldFileWhole) {
  const fs::path path = dir_ / "files.json";
  std::ofstream(path) << "old content";

  AtomicWriteOptions options;
  options.before_rename = [&](const fs::path& temporary) {
    // The moment a crash would hit: the new bytes are complete on the side, the old file untouched.
    EXPECT_EQ(read(temporary), "new content");
    EXPECT_EQ(temporary.parent_path(), dir_);
    EXPECT_EQ(read(path), "old content");
    return interrupted(temporary);
  };
  auto written = write_file_atomically(path, "new content", options);
  ASSERT_FALSE(written);
  // An error from the hook is reported as a failure of the Replace step, with the hook's own text
  // as the reason.
  EXPECT_EQ(written.error().step, WriteStep::Replace);
  EXPECT_EQ(written.error().reason, "interrupted");
  EXPECT_EQ(read(path), "old content");
  EXPECT_EQ(entries(), std::vector<std::string>{"files.json"}) << "the temporary file is cleaned up";
}

TEST_F(AtomicFileWriteTest, TemporaryNamesAndModesFollowTheOptions) {
  const struct {
    TemporaryName name;
    FileMode mode;
    const char* pattern;
    mode_t permissions;
  } cases[] = {
      {TemporaryName::HiddenCounter, FileMode::UmaskDefault, R"(\.state\.\d+\.\d+\.tmp)", 0644},
      {TemporaryName::RandomHex, FileMode::UmaskDefault, R"(state\.[0-9a-f]{12})", 0644},
      {TemporaryName::RandomLetters, FileMode::OwnerOnly, R"(state\.[A-Za-z0-9]{6})", 0600},
  };
  // The usual umask, so that the default mode is predictable; restored however the test ends.
  struct UmaskGuard {
    // A umask of 022 clears the write bits of group and others, so 0666 becomes 0644; 0600 loses
    // nothing.
    mode_t saved = ::umask(022);
    ~UmaskGuard() { ::umask(saved); }
  } umask_guard;
  for (const auto& c : cases) {
    const fs::path path = dir_ / "state";
    fs::remove(path);
    fs::path seen;
    // KeepTemporary leaves the file on disk after the interrupted save, so its name, content and
    // mode can be checked; the test must then remove it itself.
    AtomicWriteOptions options{.temporary_name = c.name, .mode = c.mode, .on_failure = OnFailure::KeepTemporary};
    options.before_rename = [&](const fs::path& temporary) {
      seen = temporary;
      return interrupted(temporary);
    };
    ASSERT_FALSE(write_file_atomically(path, "x", options));
    EXPECT_TRUE(std::regex_match(seen.filename().string(), std::regex(c.pattern))) << seen;
    EXPECT_EQ(read(seen), "x");
    struct stat info {};
    ASSERT_EQ(::stat(seen.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.permissions) << seen;
    fs::remove(seen);

    // Without the hook the same options run to the end, which shows that the saved file has the
    // same mode as the temporary one.
    options.before_rename = {};
    ASSERT_TRUE(write_file_atomically(path, "done", options));
    EXPECT_EQ(read(path), "done");
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.permissions) << path;
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"state"});
}

TEST_F(AtomicFileWriteTest, FailedRenameRemovesOrKeepsTheTemporaryAsAsked) {
  // A non-empty folder where the file should be cannot be replaced by a rename.
  const fs::path path = dir_ / "settings.json";
  fs::create_directories(path / "inside");

  auto removed = write_file_atomically(path, "{}", {.on_failure = OnFailure::RemoveTemporary});
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().step, WriteStep::Replace);
  EXPECT_EQ(removed.error().reason, "Is a directory");
  EXPECT_EQ(entries(), std::vector<std::string>{"settings.json"});

  auto kept = write_file_atomically(path, "{}", {.temporary_name = TemporaryName::RandomHex,
                                                 .on_failure = OnFailure::KeepTemporary});
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().step, WriteStep::Replace);
  EXPECT_EQ(kept.error().temporary.parent_path(), dir_);
  EXPECT_EQ(read(kept.error().temporary), "{}");
  EXPECT_EQ(entries().size(), 2u);
}

TEST_F(AtomicFileWriteTest, MissingFoldersFailOrAreCreated) {
  const fs::path path = dir_ / "a" / "b" / "state";
  auto refused = write_file_atomically(path, "x", {.missing_folders = MissingFolders::Fail});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().step, WriteStep::CreateTemporary);
  EXPECT_EQ(refused.error().reason, "No such file or directory");
  // No temporary file was made, so there is no path to report.
  EXPECT_TRUE(refused.error().temporary.empty());
  EXPECT_FALSE(fs::exists(dir_ / "a"));

  ASSERT_TRUE(write_file_atomically(path, "x", {.missing_folders = MissingFolders::Create}));
  EXPECT_EQ(read(path), "x");

  // A plain file in the middle of the path stops the creation of folders, so this save fails one
  // step earlier than the refused one above.
  std::ofstream(dir_ / "plain") << "in the way";
  auto blocked = write_file_atomically(dir_ / "plain" / "sub" / "state", "x", {.missing_folders = MissingFolders::Create});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().step, WriteStep::CreateFolder);
  EXPECT_EQ(blocked.error().reason, "Not a directory");
}

TEST_F(AtomicFileWriteTest, SymbolicLinkIsReplacedOrWrittenThrough) {
  const fs::path real = dir_ / "real";
  const fs::path link = dir_ / "link";
  std::ofstream(real) << "old";
  fs::create_symlink(real, link);

  ASSERT_TRUE(write_file_atomically(link, "through", {.symbolic_link = SymbolicLink::WriteThrough}));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(real), "through");

  // Replace renames over the link itself, so the file it pointed to keeps the text of the first
  // save.
  ASSERT_TRUE(write_file_atomically(link, "replaced", {.symbolic_link = SymbolicLink::Replace}));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read(link), "replaced");
  EXPECT_EQ(read(real), "through");
}

// Only the leftovers of saves whose process is gone go: a running process may still rename its
// temporary file, and names of any other form are not ours.
TEST_F(AtomicFileWriteTest, StaleTemporariesOfKilledSavesAreRemoved) {
  const pid_t gone = [] {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and the stdio flushing that the child inherited from the test
    // process.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // Once waitpid has reaped the child, its id no longer names a process; an unreaped one would
    // still count as existing.
    return child;
  }();
  const std::string own = std::to_string(::getpid());
  const std::string dead = std::to_string(gone);
  // Only the first two have the full form (dot, file name, pid, counter, tmp) with a dead process.
  // The others have a live pid, this process or 1, or do not fit the form: no pid and counter, no
  // file name, no leading dot, or an x before the pid.
  for (const std::string& name : std::vector<std::string>{".settings.json." + dead + ".0.tmp", ".files.json." + dead + ".17.tmp",
                                  ".settings.json." + own + ".3.tmp", ".settings.json.1.0.tmp", "settings.json",
                                  ".settings.json.tmp", "." + dead + ".0.tmp", "notes." + dead + ".0.tmp",
                                  ".settings.json.x" + dead + ".0.tmp"}) {
    std::ofstream(dir_ / name) << "{}";
  }
  remove_stale_temporaries(dir_);
  const std::vector<std::string> kept = {"." + dead + ".0.tmp", ".settings.json." + own + ".3.tmp",
                                         ".settings.json.1.0.tmp", ".settings.json.tmp",
                                         ".settings.json.x" + dead + ".0.tmp", "notes." + dead + ".0.tmp",
                                         "settings.json"};
  auto sorted = kept;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(entries(), sorted);
}

}  // namespace
}  // namespace file_io
