/*
 * Checks how the desktop entry that registers the program for its link scheme is created, updated
 * or left alone. Each test puts a file in a temporary folder or starts without one, calls
 * update_handler_entry() and compares both the reported change and the file's exact text.
 * exec_value() builds the quoted command for the Exec key, and the last test sends its result
 * through the file and back with GLib's parser.
 */
#include "services/deep_link/desktop_entry.h"

#include <glib.h>

#include <fstream>

#include <gtest/gtest.h>

#include "temp_dir_test.h"

namespace {

using deep_link::EntryChange;

// %u is the desktop entry placeholder for a single URL, which is how the clicked link reaches the
// program's command line.
const deep_link::HandlerEntry kWanted{
    .name = "TESK Helper", .exec = "\"/opt/tesk/tesk-helper\" %u", .mime_type = "x-scheme-handler/rariravivo"};

class DesktopEntryTest : public unit_test_support::TempDirTest {
 protected:
  std::filesystem::path entry() const { return dir_ / "tesk-helper-handler.desktop"; }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the code under test opens it.
  void write_entry(const std::string& text) const { std::ofstream(entry()) << text; }
};

TEST_F(DesktopEntryTest, ANewEntryHasExactlyItsSevenLines) {
  ASSERT_EQ(deep_link::update_handler_entry(entry(), kWanted), EntryChange::Created);
  EXPECT_EQ(read(entry()),
            "[Desktop Entry]\nType=Application\nName=TESK Helper\nExec=\"/opt/tesk/tesk-helper\" %u\n"
            "Terminal=false\nMimeType=x-scheme-handler/rariravivo\nNoDisplay=true\n");
}

// A file that cannot be parsed has no keys worth keeping, so it is treated like a missing one and
// reported as Created, not Updated.
TEST_F(DesktopEntryTest, AnUnreadableEntryIsReplacedByANewOne) {
  write_entry("this is not a key file\n");
  ASSERT_EQ(deep_link::update_handler_entry(entry(), kWanted), EntryChange::Created);
  EXPECT_TRUE(read(entry()).starts_with("[Desktop Entry]\nType=Application\n"));
}

struct UpdateCase {
  const char* name;
  const char* old_entry;
  const char* expected_entry;
};

// An existing entry keeps its other keys in order; MimeType and Exec follow them when either changes.
const UpdateCase kUpdates[] = {
    {"TypeGoesInFront",
     "[Desktop Entry]\nType=Application\nMimeType=text/plain;\nName=Mine\nExec=\"/opt/tesk/tesk-helper\" %u\n",
     "[Desktop Entry]\nType=Application\nName=Mine\nMimeType=x-scheme-handler/rariravivo;text/plain;\n"
     "Exec=\"/opt/tesk/tesk-helper\" %u\n"},
    {"MissingTypeGetsASemicolon", "[Desktop Entry]\nName=Mine\nExec=\"/opt/tesk/tesk-helper\" %u\n",
     "[Desktop Entry]\nName=Mine\nMimeType=x-scheme-handler/rariravivo;\nExec=\"/opt/tesk/tesk-helper\" %u\n"},
    {"OldProgramIsReplaced",
     "# mine\n[Desktop Entry]\nExec=\"/old/place/tesk-helper\" %u\nMimeType=x-scheme-handler/rariravivo\nName=Mine\n"
     "Name[de]=Meins\n\n[Desktop Action extra]\nName=Extra\n",
     "[Desktop Entry]\nName=Mine\nName[de]=Meins\nMimeType=x-scheme-handler/rariravivo\n"
     "Exec=\"/opt/tesk/tesk-helper\" %u\n\n[Desktop Action extra]\nName=Extra\n"},
};

class DesktopEntryUpdateTest : public DesktopEntryTest, public ::testing::WithParamInterface<UpdateCase> {};

// Other types stay registered: "text/plain;" becomes the wanted type followed by "text/plain;".
// MimeType and Exec move to the end of their group even if just one of them changed. Other groups
// survive, but a comment above the group is lost.
TEST_P(DesktopEntryUpdateTest, RewritesOnlyWhatChanged) {
  write_entry(GetParam().old_entry);
  ASSERT_EQ(deep_link::update_handler_entry(entry(), kWanted), EntryChange::Updated);
  EXPECT_EQ(read(entry()), GetParam().expected_entry);
}

// GoogleTest needs these names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Entries, DesktopEntryUpdateTest, ::testing::ValuesIn(kUpdates),
                         [](const auto& info) { return std::string(info.param.name); });

// The wanted type may stand anywhere in the list. Since a rewrite would lose the "# kept" comment,
// its survival shows that the file was not written. A readable file without the [Desktop Entry]
// group is left alone, unlike one that cannot be parsed.
TEST_F(DesktopEntryTest, AnEntryThatIsUpToDateOrNoEntryAtAllIsNotWritten) {
  for (const char* text : {"# kept\n[Desktop Entry]\nMimeType=text/plain;x-scheme-handler/rariravivo;\n"
                           "Exec=\"/opt/tesk/tesk-helper\" %u\n",
                           "[Something Else]\nMimeType=text/plain\n"}) {
    write_entry(text);
    const auto change = deep_link::update_handler_entry(entry(), kWanted);
    EXPECT_EQ(change, std::string(text).find("[Desktop Entry]") != std::string::npos ? EntryChange::Unchanged
                                                                                      : EntryChange::NotAnEntry);
    EXPECT_EQ(read(entry()), text);
  }
}

struct ExecCase {
  const char* program;
  const char* exec;
};

// Inside the quotes, a double quote, backtick, dollar sign and backslash each get a backslash, and
// a percent sign is doubled so that it is not read as a placeholder. A space needs nothing beyond
// the quotes.
const ExecCase kExecValues[] = {
    {"/opt/tesk/tesk-helper", "\"/opt/tesk/tesk-helper\" %u"},
    {"/home/a b/tesk-helper", "\"/home/a b/tesk-helper\" %u"},
    {"/home/x\"y`$z\\w/100%/tesk-helper", "\"/home/x\\\"y\\`\\$z\\\\w/100%%/tesk-helper\" %u"},
};

TEST(ExecValueTest, QuotesTheProgramPathByTheDesktopEntryRules) {
  for (const auto& [program, exec] : kExecValues) EXPECT_EQ(deep_link::exec_value(program), exec);
}

// The key file format escapes backslashes once more on top of the Exec quoting. If reading did not
// undo that layer, the stored value would differ from the wanted one and each start would rewrite
// the entry.
TEST_F(DesktopEntryTest, AnOddProgramPathIsReadBackAsWrittenSoTheNextStartLeavesTheEntry) {
  deep_link::HandlerEntry wanted = kWanted;
  wanted.exec = deep_link::exec_value("/home/x\"y\\z /tesk-helper");
  ASSERT_EQ(deep_link::update_handler_entry(entry(), wanted), EntryChange::Created);

  GKeyFile* file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(file, entry().c_str(), G_KEY_FILE_NONE, nullptr));
  // Returns an unescaped copy that the caller owns, hence the g_free below.
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  EXPECT_STREQ(exec, wanted.exec.c_str());
  g_free(exec);
  g_key_file_unref(file);

  EXPECT_EQ(deep_link::update_handler_entry(entry(), wanted), EntryChange::Unchanged);
}

}  // namespace
