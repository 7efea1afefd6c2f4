/*
 * Runs the file operations against real files in a temporary folder and checks the returned value
 * or error text as well as what is left on disk afterwards. Paths go through checked() before they
 * reach an operation, and read_text turns a file back into a string for comparison. Failing writes
 * are provoked in two ways: FileSizeLimit lowers the process's file size limit for a scope, and
 * run_where_calls_fail makes chosen system calls return an error. Process-wide settings such as
 * the umask and the size limit are put back before the assertions that follow them.
 */
#include "services/file/file_operations.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <csignal>
#include <optional>

#include <gtest/gtest.h>

#include "failing_system_calls.h"
#include "temp_folder.h"

namespace file_service {
namespace {

namespace fs = std::filesystem;
using testing_support::checked;
using testing_support::TempFolder;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A failed read comes back as the error in angle brackets, so a comparison with the expected
// content fails and shows the reason instead of dereferencing an empty result.
std::string read_text(const fs::path& file) {
  const auto bytes = read_whole_file(checked(file));
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<" + bytes.error() + ">";
}

TEST(FileOperations, ExistsFollowsSymbolicLinks) {
  TempFolder folder;
  TempFolder::write(folder.path / "a.txt", "x");
  fs::create_symlink(folder.path / "a.txt", folder.path / "link");
  // The link itself exists but its target does not. Since the check follows links, it has to
  // answer false here.
  fs::create_symlink(folder.path / "gone", folder.path / "dangling");
  EXPECT_TRUE(path_exists(checked(folder.path / "a.txt")));
  EXPECT_TRUE(path_exists(checked(folder.path)));
  EXPECT_TRUE(path_exists(checked(folder.path / "link")));
  EXPECT_FALSE(path_exists(checked(folder.path / "dangling")));
  EXPECT_FALSE(path_exists(checked(folder.path / "missing")));
}

// Each failure names the path and ends with the system's plain error text.
TEST(FileOperations, FailuresCarryThePathAndTheSystemError) {
  TempFolder folder;
  TempFolder::write(folder.path / "file", "x");
  fs::create_directories(folder.path / "full/inner");
  // Builds the path text expected in the messages. It matches the reported path because TempFolder
  // makes its own path canonical first.
  const auto at = [&](const char* below) { return (folder.path / below).string(); };

  struct Case {
    const char* name;
    std::expected<void, std::string> result;
    std::string expected;
  };
  // Reading a folder and reading a file return different value types. Dropping the value and
  // keeping the error lets their results share one table with the operations that return nothing.
  const auto void_of = [](auto result) -> std::expected<void, std::string> {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  // The operations run here, in order, while the table is being built; the loop below only
  // compares. They share one folder, which works because a refused operation leaves "file", "full"
  // and the absent names as the next rows need them.
  const Case cases[] = {
      {"mkdir without parent", make_directory(checked(folder.path / "no/such"), Recursive::No),
       "failed to create directory at path: " + at("no/such") + " with error: No such file or directory"},
      {"mkdir of an existing folder", make_directory(checked(folder.path / "full"), Recursive::No),
       "failed to create directory at path: " + at("full") + " with error: File exists"},
      {"recursive mkdir over a file", make_directory(checked(folder.path / "file/sub"), Recursive::Yes),
       "failed to create directory at path: " + at("file/sub") + " with error: Not a directory"},
      {"read-dir of a missing folder", void_of(read_directory(checked(folder.path / "missing"))),
       "failed to read directory at path: " + at("missing") + " with error: No such file or directory"},
      {"read-file of a missing file", void_of(read_whole_file(checked(folder.path / "missing"))),
       "failed to open file at path: " + at("missing") + " with error: No such file or directory"},
      {"read-file of a folder", void_of(read_whole_file(checked(folder.path / "full"))),
       "failed to read file at path: " + at("full") + " with error: Is a directory"},
      {"write-file into a missing folder", write_whole_file(checked(folder.path / "no/file"), bytes_of("x"), {}),
       "failed to open file at path: " + at("no/file") + " with error: No such file or directory"},
      {"write-file without create", write_whole_file(checked(folder.path / "new"), bytes_of("x"), {.create = false, .mode = {}}),
       "failed to open file at path: " + at("new") + " with error: No such file or directory"},
      {"write-file createNew over a file", write_whole_file(checked(folder.path / "file"), bytes_of("x"), {.create_new = true, .mode = {}}),
       "failed to open file at path: " + at("file") + " with error: File exists"},
      {"remove of a missing path", remove_path(checked(folder.path / "missing"), Recursive::No),
       "failed to get metadata of path: " + at("missing") + " with error: No such file or directory"},
      {"remove of a non-empty folder", remove_path(checked(folder.path / "full"), Recursive::No),
       "failed to remove path: " + at("full") + " with error: Directory not empty"},
  };
  // The trace adds the row's name to a failure message. ASSERT is needed before error(), which may
  // only be called on a result without a value.
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    ASSERT_FALSE(entry.result.has_value());
    EXPECT_EQ(entry.result.error(), entry.expected);
  }
}

TEST(FileOperations, MkdirCreatesParentsWithTheUmaskApplied) {
  TempFolder folder;
  // The umask belongs to the whole process, so it is restored right after the call and before any
  // ASSERT, which would leave the test early and let 027 affect later tests.
  const mode_t previous = ::umask(027);
  const auto made = make_directory(checked(folder.path / "a/b/c"), Recursive::Yes);
  ::umask(previous);
  ASSERT_TRUE(made.has_value()) << made.error();
  struct stat info {};
  ASSERT_EQ(::stat((folder.path / "a/b/c").c_str(), &info), 0);
  // 027 takes write from the group and everything from others: 0777 & ~027 = 0750.
  EXPECT_EQ(info.st_mode & 0777, 0750u);
  EXPECT_TRUE(make_directory(checked(folder.path / "a/b/c"), Recursive::Yes).has_value()) << "an existing folder is no error";
  // Without Recursive::Yes the call still succeeds, because the parent a/b was made above.
  EXPECT_TRUE(make_directory(checked(folder.path / "a/b/d"), Recursive::No).has_value());
}

TEST(FileOperations, ReadDirListsEntriesWithTheirKinds) {
  TempFolder folder;
  TempFolder::write(folder.path / "file.txt", "x");
  fs::create_directory(folder.path / "sub");
  // The link points to a folder, yet the entry is expected to be a symlink and not a directory:
  // kinds describe the entry itself, not its target.
  fs::create_symlink(folder.path / "sub", folder.path / "link");
  // The byte 0xff cannot occur in valid UTF-8. The expected name below holds the three bytes ef bf
  // bd in its place, the encoding of the replacement character U+FFFD.
  TempFolder::write(folder.path / "bad-\xff-name", "x");

  const auto entries = read_directory(checked(folder.path));
  ASSERT_TRUE(entries.has_value()) << entries.error();
  // Directory order is unspecified, so entries are keyed by name before comparing. The three flags
  // are directory, file, symlink.
  std::map<std::string, std::array<bool, 3>> kinds;
  for (const auto& entry : *entries) kinds[entry.name] = {entry.is_directory, entry.is_file, entry.is_symlink};
  const std::map<std::string, std::array<bool, 3>> expected = {
      {"file.txt", {false, true, false}},
      {"sub", {true, false, false}},
      {"link", {false, false, true}},
      {"bad-\xef\xbf\xbd-name", {false, true, false}},  // undecodable byte replaced, so the answer stays valid JSON
  };
  EXPECT_EQ(kinds, expected);
}

TEST(FileOperations, WriteThenReadKeepsEveryByte) {
  TempFolder folder;
  Bytes binary(70000);
  // As 31 is odd, i * 31 + 7 takes all 256 byte values in any 256 consecutive steps. Zero bytes,
  // line ends and bytes above 127 are therefore covered.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<std::uint8_t>(i * 31 + 7);
  const fs::path file = folder.path / "data.bin";
  ASSERT_TRUE(write_whole_file(checked(file), binary, {}).has_value());
  const auto read = read_whole_file(checked(file));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, binary);

  // The new content is far shorter than the 70000 bytes already there, so leftovers from the old
  // content would show up in the comparison.
  ASSERT_TRUE(write_whole_file(checked(file), bytes_of("short"), {}).has_value());
  EXPECT_EQ(read_text(file), "short") << "an existing file is truncated first";
  ASSERT_TRUE(write_whole_file(checked(file), bytes_of("+more"), {.append = true, .mode = {}}).has_value());
  EXPECT_EQ(read_text(file), "short+more");
  // Writing no bytes must still create the file. If it were missing, read_text would return a
  // bracketed error and not an empty string.
  ASSERT_TRUE(write_whole_file(checked(folder.path / "empty"), {}, {}).has_value());
  EXPECT_EQ(read_text(folder.path / "empty"), "");
}

// Files may grow no further than this while it lives, as on a full disk; writes beyond fail with EFBIG.
class FileSizeLimit {
 public:
  // Going over the limit raises SIGXFSZ, which by default ends the process; with the signal
  // ignored, write returns EFBIG instead. Only the soft limit is lowered. The hard limit stays as
  // it was, since an unprivileged process could not raise it again.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is lifted before the old signal handling returns, so there is no moment when an
  // oversized write could kill the process.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_signal_);
  }

 private:
  rlimit saved_{};
  void (*previous_signal_)(int) = nullptr;
};

TEST(FileOperations, AWriteThatFailsTakesBackWhatItWrote) {
  struct Case {
    const char* name;
    WriteOptions options;
    std::optional<std::string> before;  // the file's content before the write, if it existed
  };
  const std::vector<Case> cases = {
      {"new file (createNew)", {.create_new = true, .mode = {}}, std::nullopt},
      {"new file (create)", {}, std::nullopt},
      {"existing file replaced", {}, "the old content"},
      {"existing file appended to", {.append = true, .mode = {}}, "the old content"},
  };
  // Four times the 64 KiB limit set below, so the first part fits on disk before the write fails
  // and there is something to take back.
  const Bytes large(256 * 1024, 'x');
  for (const auto& each : cases) {
    TempFolder folder;
    const fs::path file = folder.path / "report.docx";
    if (each.before) {
      ASSERT_TRUE(write_whole_file(checked(file), bytes_of(*each.before), {}).has_value());
    }
    // Declared outside the block so that the result outlives the limit, which ends with the block
    // and does not affect the checks.
    std::expected<void, std::string> written;
    {
      const FileSizeLimit limit(64 * 1024);
      written = write_whole_file(checked(file), large, each.options);
    }
    ASSERT_FALSE(written.has_value()) << each.name;
    EXPECT_EQ(written.error(), "failed to write bytes to file at path: " + file.string() + " with error: File too large")
        << each.name;
    if (each.before) {
      // Holds for replacing as well as appending: a failed replacement must leave the old content
      // readable, not an empty or half-written file.
      EXPECT_EQ(read_text(file), *each.before) << each.name;
    } else {
      EXPECT_FALSE(fs::exists(file)) << each.name;
    }
    // Counts the folder's entries: one for a file that existed before, none for a new one. A
    // leftover temporary file would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), each.before ? 1 : 0)
        << each.name << ": nothing else is left in the folder";
  }
}

// An append fails at the write or only when the file is closed (a network file system's delayed
// write error); either way the file goes back to its old end, and a cut-back that fails is named.
TEST(FileOperations, AnAppendThatFailsAtAnyStepIsCutBackOrSaysItWasNot) {
  struct Case {
    const char* name;
    std::optional<rlim_t> size_limit;  // files may grow no further than this
    // Pairs of a system call number and the errno it is to fail with.
    testing_support::FailingCalls failing;
    std::string error_end;  // after "failed to write bytes to file at path: <path> with error: "
    std::string content_after;
  };
  const std::string old_content = "the old content";
  const std::string appended(256 * 1024, 'x');
  // In the first two rows all the data is written and only close reports an error. In the last,
  // the limit stops the write at 65536 bytes: 15 old ones plus 65521 of the appended ones, which
  // stay because ftruncate fails too.
  const std::vector<Case> cases = {
      {"close fails", std::nullopt, {{SYS_close, EIO}}, "Input/output error", old_content},
      {"close and the cut-back fail", std::nullopt, {{SYS_close, EIO}, {SYS_ftruncate, EPERM}},
       "Input/output error; cutting it back to its old end failed with error: Operation not permitted",
       old_content + appended},
      {"the write and the cut-back fail", 64 * 1024, {{SYS_ftruncate, EPERM}},
       "File too large; cutting it back to its old end failed with error: Operation not permitted",
       old_content + appended.substr(0, 64 * 1024 - old_content.size())},
  };
  for (const auto& each : cases) {
    TempFolder folder;
    const fs::path file = folder.path / "log.txt";
    // The old content is written before any call is made to fail, and the result is read after
    // run_where_calls_fail has returned, so neither is disturbed by the failing close.
    TempFolder::write(file, old_content);
    const std::string error = testing_support::run_where_calls_fail(each.failing, [&]() -> std::string {
      std::optional<FileSizeLimit> limit;
      // emplace builds the guard inside the optional, which keeps the limit in force until the
      // lambda ends. Rows without a limit leave the optional empty.
      if (each.size_limit) limit.emplace(*each.size_limit);
      const auto written = write_whole_file(checked(file), bytes_of(appended), {.append = true, .mode = {}});
      // An unexpected success returns a text that matches none of the expected errors, so it fails
      // the comparison below.
      return written ? "<written>" : written.error();
    });
    EXPECT_EQ(error, "failed to write bytes to file at path: " + file.string() + " with error: " + each.error_end)
        << each.name;
    const std::string content = read_text(file);
    // Compares with EXPECT_TRUE and reports sizes, because EXPECT_EQ would print up to 256 KiB of
    // text on a mismatch.
    EXPECT_TRUE(content == each.content_after) << each.name << ": the file holds " << content.size() << " bytes, not "
                                               << each.content_after.size();
  }
}

TEST(FileOperations, ReplacingAFileKeepsItsPermissions) {
  TempFolder folder;
  const fs::path file = folder.path / "private.txt";
  ASSERT_TRUE(write_whole_file(checked(file), bytes_of("old"), {.mode = 0600}).has_value());
  // The mode counts only when the file is created. Here the file exists with 0600, so 0644 must
  // not open it to other users.
  ASSERT_TRUE(write_whole_file(checked(file), bytes_of("new"), {.mode = 0644}).has_value());
  EXPECT_EQ(read_text(file), "new");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(FileOperations, RemoveUnlinksLinksAndRemovesFoldersOnlyWhenAsked) {
  TempFolder folder;
  TempFolder outside;
  TempFolder::write(outside.path / "keep.txt", "x");
  fs::create_directory_symlink(outside.path, folder.path / "link");
  fs::create_directories(folder.path / "tree/sub");
  TempFolder::write(folder.path / "tree/sub/f", "x");
  // A link inside the tree that leads out of it: recursive removal has to delete the link without
  // descending into its target.
  fs::create_directory_symlink(outside.path, folder.path / "tree/inner-link");
  fs::create_directory(folder.path / "empty");

  // Recursive::No is enough although the target folder is not empty, because only the link is
  // unlinked.
  EXPECT_TRUE(remove_path(checked(folder.path / "link"), Recursive::No).has_value());
  EXPECT_TRUE(remove_path(checked(folder.path / "empty"), Recursive::No).has_value());
  EXPECT_TRUE(remove_path(checked(folder.path / "tree"), Recursive::Yes).has_value());
  EXPECT_FALSE(fs::exists(folder.path / "tree"));
  EXPECT_FALSE(fs::exists(folder.path / "empty"));
  EXPECT_TRUE(fs::exists(outside.path / "keep.txt")) << "a link's target is never removed";
}

}  // namespace
}  // namespace file_service
