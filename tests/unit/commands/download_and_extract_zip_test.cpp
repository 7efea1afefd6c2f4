// What the command unpacks, and where: entry names, layout, broken entries and size limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "command_fixture.h"

namespace commands_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Paths = std::vector<std::string>;

// The name is passed on as written, so a trailing "/" makes a folder entry.
json entry(const std::string& name, const std::string& data = "") { return {{"name", name}, {"data", data}}; }

// Gives the name as hex bytes, because a JSON string cannot carry bytes that are not valid UTF-8.
// "812e747874" is the byte 0x81 followed by ".txt".
json raw_entry(const std::string& name_hex, const std::string& data = "x") {
  return {{"name_hex", name_hex}, {"data", data}};
}

using ArchiveTest = CommandTest;

// The result lists each write in archive order, so a name that occurs twice is reported twice,
// while the folder entry "a/" is left out. On disk the later of the two entries wins.
TEST_F(ArchiveTest, WritesFilesInCentralDirectoryOrderAndSkipsFolderEntries) {
  // An existing file is truncated, not appended to.
  fs::create_directories(dest_);
  // Longer than the new text "see", so a write without truncation would leave a tail behind.
  std::ofstream(dest_ / "c.txt") << "a much longer old content";
  const auto result = run(serve_zip(json::array(
      {entry("a/b.txt", "first"), entry("a/"), entry("c.txt", "see"), entry("a/b.txt", "second")})));

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (Paths{"a/b.txt", "c.txt", "a/b.txt"}));
  EXPECT_EQ(files_in(dest_), (Paths{"a/b.txt", "c.txt"}));
  EXPECT_EQ(read_file(dest_ / "a/b.txt"), "second");
  EXPECT_EQ(read_file(dest_ / "c.txt"), "see");
}

TEST_F(ArchiveTest, ArchivesWithoutFilesCreateOnlyTheDestination) {
  for (const json& entries : {json::array(), json::array({entry("only-a-folder/")})}) {
    // Removed in each round, so the second archive also has to create the destination itself.
    fs::remove_all(dest_);
    const auto result = run(serve_zip(entries));
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->empty());
    EXPECT_TRUE(fs::is_directory(dest_));
    EXPECT_TRUE(fs::is_empty(dest_)) << entries.dump();
  }
}

// Names are cut down to their ordinary parts and not resolved: "../../x" becomes x, "/abs/x"
// becomes abs/x, and "a/../d" becomes a/d, where resolving would give d. Names with nothing left,
// such as "..", "/" and the empty one, are skipped. A backslash at the end marks a folder, but
// inside a name it is an ordinary character.
TEST_F(ArchiveTest, HostileNamesStayInsideTheDestination) {
  const json entries = json::array({
      entry("../../x", "1"), entry("/abs/x", "2"), entry("a//b", "3"), entry("./c", "4"), entry("a/../d", "5"),
      entry("..", "skipped"), entry("/", "skipped"), entry("", "skipped"), entry("dir\\", "skipped"),
      entry("a\\b.txt", "6"),
  });
  const auto result = run(serve_zip(entries));

  ASSERT_TRUE(result) << result.error();
  // The reported name keeps its leading "./", while the file on disk is plain c.
  EXPECT_EQ(*result, (Paths{"x", "abs/x", "a/b", "./c", "a/d", "a\\b.txt"}));
  EXPECT_EQ(files_in(dest_), (Paths{"a/b", "a/d", "a\\b.txt", "abs/x", "c", "x"}));
  EXPECT_EQ(read_file(dest_ / "a\\b.txt"), "6");
  // Nothing beside the destination in the sandbox.
  EXPECT_EQ(files_in(sandbox_).size(), files_in(dest_).size());
}

// Links already in the destination never carry a write outside it: an entry whose own name is a
// link replaces the link (its target stays as it was); an entry whose folder is a link fails.
TEST_F(ArchiveTest, LinksAlreadyInTheDestinationLeadNowhere) {
  const fs::path outside = sandbox_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "victim.txt") << "outside";
  fs::create_directories(dest_ / "sub");
  fs::create_directory_symlink(outside, dest_ / "plant");
  fs::create_directory_symlink(outside, dest_ / "sub/deeper");
  fs::create_symlink(outside / "victim.txt", dest_ / "over.txt");
  // The target does not exist. Writing through this link would create outside/created.txt, which
  // the file list at the end would show.
  fs::create_symlink(outside / "created.txt", dest_ / "dangling.txt");

  const auto replaced = run(serve_zip(json::array({entry("over.txt", "new"), entry("dangling.txt", "d")})));
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(*replaced, (Paths{"over.txt", "dangling.txt"}));
  // The link itself must be gone; reading the new text back would also succeed through a link.
  EXPECT_FALSE(fs::is_symlink(dest_ / "over.txt"));
  EXPECT_EQ(read_file(dest_ / "over.txt"), "new");
  EXPECT_EQ(read_file(dest_ / "dangling.txt"), "d");

  // The message names the folder that was to be created and then the link in its way. For
  // sub/deeper/more the link is the middle part, so checking the last folder alone would not be
  // enough.
  const struct {
    const char* name;
    std::string expected;
  } refused[] = {
      {"plant/x.txt", "Failed to create directory " + (dest_ / "plant").string() + ": " + (dest_ / "plant").string() +
                          " is a symbolic link"},
      {"sub/deeper/more/x.txt", "Failed to create directory " + (dest_ / "sub/deeper/more").string() + ": " +
                                    (dest_ / "sub/deeper").string() + " is a symbolic link"},
  };
  for (const auto& entry_case : refused) {
    SCOPED_TRACE(entry_case.name);
    const auto result = run(serve_zip(json::array({entry(entry_case.name, "payload")})));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), entry_case.expected);
  }
  // Checked after all the runs, so it covers both the replaced links and the refused folders.
  EXPECT_EQ(files_in(outside), (Paths{"victim.txt"}));
  EXPECT_EQ(read_file(outside / "victim.txt"), "outside");
}

TEST_F(ArchiveTest, NamesAreDecodedAsTheZipFormatDefines) {
  const std::string umlaut_utf8_hex = "c3bc";  // "ü" in UTF-8.
  const json entries = json::array({
      // UTF-8 flag set.
      {{"name_hex", "67" + umlaut_utf8_hex + "6e2e747874"}, {"flags", 0x800}, {"data", "utf8"}},
      // No flag: code page 437, where 0x81 is "ü" and the UTF-8 bytes read as two box characters.
      raw_entry("812e747874", "cp437"),
      raw_entry(umlaut_utf8_hex + "2e747874", "mojibake"),
      // A Unicode path extra field whose CRC matches the stored name replaces it.
      {{"name_hex", "6f6c642e747874"}, {"unicode_path", "neu/\u00fc.txt"}, {"data", "extra"}},
  });
  const auto result = run(serve_zip(entries));

  ASSERT_TRUE(result) << result.error();
  // The third name is c3 bc read one byte at a time in code page 437, which gives U+251C and
  // U+255D. The last one comes from the extra field, whose "/" also makes a folder.
  EXPECT_EQ(*result, (Paths{"g\u00fcn.txt", "\u00fc.txt", "\u251c\u255d.txt", "neu/\u00fc.txt"}));
  EXPECT_EQ(read_file(dest_ / "\u00fc.txt"), "cp437");
  EXPECT_EQ(read_file(dest_ / "neu/\u00fc.txt"), "extra");
}

// The first entry makes x a regular file, so the folder x needed for x/y cannot be created. The
// file is neither replaced by a folder nor removed after the failure.
TEST_F(ArchiveTest, FileThenFolderOfTheSameNameStopsAtTheFolder) {
  const auto result = run(serve_zip(json::array({entry("x", "file"), entry("x/y", "inner")})));

  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to create directory " + (dest_ / "x").string() + ": "))
      << result.error();
  EXPECT_EQ(files_in(dest_), Paths{"x"});
}

// Entries are counted from 0: a, b/c and d are 0 to 2 and the bad one is 3. Extraction stops
// there, so e is not written, and the files already unpacked stay.
TEST_F(ArchiveTest, UnreadableEntryAtIndexThreeStopsAfterTheFirstThree) {
  // The encrypted entry is stored with method 0, so encryption alone must be enough to refuse it.
  // The others use compression methods that are not supported.
  const json refused[] = {
      {{"name", "locked.txt"}, {"data", "secret"}, {"encrypted", true}, {"method", 0}},
      {{"name", "bzip2.txt"}, {"data", "BZh9"}, {"method", 12}},
      {{"name", "lzma.txt"}, {"data", "??"}, {"method", 14}},
      {{"name", "ppmd.txt"}, {"data", "??"}, {"method", 98}},
  };
  for (const json& bad : refused) {
    // Clears the files of the previous round, which would otherwise satisfy the list check below.
    fs::remove_all(dest_);
    const auto result =
        run(serve_zip(json::array({entry("a", "0"), entry("b/c", "1"), entry("d", "2"), bad, entry("e", "4")})));

    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to read zip entry 3: unsupported Zip archive: ")) << result.error();
    EXPECT_EQ(files_in(dest_), (Paths{"a", "b/c", "d"})) << bad.dump();
  }
}

// The checksum is known only after all the data has passed through, so the file is already
// complete when the mismatch with 1234 is found. The command reports the error and leaves the file
// in place.
TEST_F(ArchiveTest, BadChecksumKeepsTheWrittenData) {
  const auto result = run(serve_zip(json::array({{{"name", "bad.txt"}, {"data", "payload"}, {"crc", 1234}}})));

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to write " + (dest_ / "bad.txt").string() + ": Invalid checksum");
  EXPECT_EQ(read_file(dest_ / "bad.txt"), "payload");
}

// A ZIP stores a link's target as the entry's data. Here that text becomes the content of an
// ordinary file, so the archive cannot plant a link for later entries to follow.
TEST_F(ArchiveTest, SymbolicLinkEntryBecomesARegularFile) {
  const auto result =
      run(serve_zip(json::array({{{"name", "link"}, {"data", "../../etc/passwd"}, {"symlink", true}}})));

  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(fs::is_symlink(dest_ / "link"));
  EXPECT_EQ(read_file(dest_ / "link"), "../../etc/passwd");
}

TEST_F(ArchiveTest, ZipBombIsRefusedBeforeAnythingIsCreated) {
  // 200 entries share one deflate stream of 100 MiB of zeros: about 100 KiB on the wire,
  // 20 GiB once unpacked.
  json entries = json::array({{{"name", "bomb-0"}, {"zeros", 100 << 20}}});
  // Each further entry declares 100 MiB but points to the data of entry 0. The declared sizes pass
  // the limit at the 164th entry: 163 make 16300 MiB, 164 make 16400, and 16 GiB is 16384.
  for (int i = 1; i < 200; ++i) {
    entries.push_back({{"name", "bomb-" + std::to_string(i)}, {"zeros", 0}, {"declared_size", 100 << 20},
                       {"shares_data_of", 0}});
  }
  const auto result = run(serve_zip(entries));

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to read zip: the archive would expand to more than 16 GiB");
  // The sizes are added up before the destination is created, so a refusal leaves no trace.
  EXPECT_FALSE(fs::exists(dest_));
}

// A declared size of 10 gets past the check on the total, so the 4 MiB of zeros have to be stopped
// while they are unpacked.
TEST_F(ArchiveTest, EntryLargerThanItsDeclaredSizeIsCutOff) {
  // The CRC matches the real data, so only the size check can catch this one early.
  const auto result = run(serve_zip(json::array({{{"name", "liar"}, {"zeros", 4 << 20}, {"declared_size", 10}}})));

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Failed to write " + (dest_ / "liar").string() + ": invalid Zip archive: entry is larger than its declared size");
  // The partial file may remain, but with no more than the declared 10 bytes.
  EXPECT_LE(fs::file_size(dest_ / "liar"), 10u);
}

TEST_F(ArchiveTest, LimitsGiveClearTexts) {
  struct Case {
    helper::commands::ArchiveLimits limits;
    const char* expected;
  };
  // Expands to 3000 + 1 + 1 = 3002 bytes, just above the 3000 allowed in the last case.
  const json entries = json::array({entry("a", std::string(3000, 'a')), entry("b", "b"), entry("c", "c")});
  // Each case trips one limit. The headers of three one-letter names alone take 3 x 31 + 3 x 47 +
  // 22 = 256 bytes, so the archive exceeds 100 however well the data shrinks. In the second case 2
  // MiB is ample for the data, which leaves the entry count as the reason.
  const Case cases[] = {
      {{.max_archive_bytes = 100}, "Failed to read response: the archive is larger than 100 bytes"},
      {{.max_expanded_bytes = 2 << 20, .max_entries = 2}, "Failed to read zip: the archive holds more than 2 entries"},
      {{.max_expanded_bytes = 3000}, "Failed to read zip: the archive would expand to more than 3000 bytes"},
  };
  const std::string url = serve_zip(entries);
  for (const Case& c : cases) {
    const auto result = run(url, c.limits);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
    // All three limits take effect before the destination is created.
    EXPECT_FALSE(fs::exists(dest_));
  }
}

TEST_F(ArchiveTest, NotAZipArchiveCreatesNothing) {
  const std::string html = "<!doctype html><html><body>Login</body></html>";
  // Starts with the signature of a local file header but has no end record, so looking at the
  // first bytes alone would take it for an archive.
  const std::string broken = std::string("PK\x03\x04", 4) + std::string(200, '\x01');
  for (const std::string& body : {html, broken}) {
    // Serves the bytes as they are, since set_zip would build a valid archive.
    instruct({{"op", "set_zip_bytes"}, {"coll", "valuation"}, {"ref", "V1"}, {"body", body}});
    const auto result = run(zip_url());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to read zip: invalid Zip archive: ")) << result.error();
    EXPECT_FALSE(fs::exists(dest_));
  }
}

// The parent of the destination is a regular file, so no folder can be made below it. The command
// is called directly because run() always unpacks into dest_.
TEST_F(ArchiveTest, DestinationThatCannotBeCreatedIsReported) {
  std::ofstream(sandbox_ / "plain-file") << "x";
  const auto result = helper::commands::download_and_extract_zip(serve_zip(json::array({entry("a", "1")})), kApiKey,
                                                                 sandbox_ / "plain-file" / "dest");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to create destination: ")) << result.error();
}

}  // namespace
}  // namespace commands_test
