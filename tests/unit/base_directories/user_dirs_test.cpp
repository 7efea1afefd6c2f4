/*
 * Runs user_dir_entry() over small file texts, looking up XDG_DOCUMENTS_DIR with /home/ann as
 * home, and compares the path or the lack of one.
 */
#include "base_directories/user_dirs.h"

#include <gtest/gtest.h>

namespace base_directories {
namespace {

struct UserDirsCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  const char* file_text;
  // nullopt means that the text holds no usable entry.
  std::optional<std::filesystem::path> expected;
};

class UserDirEntry : public testing::TestWithParam<UserDirsCase> {};

TEST_P(UserDirEntry, ReadsTheDocumentsEntry) {
  EXPECT_EQ(user_dir_entry(GetParam().file_text, "XDG_DOCUMENTS_DIR", "/home/ann"), GetParam().expected);
}

// A trailing slash is dropped, so "/srv/docs/" gives /srv/docs. Spaces around the key and value
// and a carriage return do not matter, and a line starting with # does not count. $HOME must be a
// whole word: $HOMEX is not expanded, and the value is then refused like a relative path.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserDirEntry,
    testing::Values(
        UserDirsCase{"HomeRelative", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", "/home/ann/Documents"},
        UserDirsCase{"Absolute", "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs"},
        UserDirsCase{"HomeItself", "XDG_DOCUMENTS_DIR=\"$HOME/\"", "/home/ann"},
        UserDirsCase{"Unquoted", "XDG_DOCUMENTS_DIR=$HOME/Docs", "/home/ann/Docs"},
        UserDirsCase{"EscapedQuote", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"", "/home/ann/My \"Docs\""},
        UserDirsCase{"CommentsAndOtherKeys",
                     "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                     "#XDG_DOCUMENTS_DIR=\"$HOME/Old\"\n  XDG_DOCUMENTS_DIR = \"$HOME/Papers\"  \r\n",
                     "/home/ann/Papers"},
        UserDirsCase{"LastWins", "XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n", "/home/ann/B"},
        UserDirsCase{"RelativeIgnored", "XDG_DOCUMENTS_DIR=\"Documents\"\n", std::nullopt},
        UserDirsCase{"OtherHomeWordIgnored", "XDG_DOCUMENTS_DIR=\"$HOMEX/Documents\"\n", std::nullopt},
        UserDirsCase{"UnclosedQuoteIgnored", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\n", std::nullopt},
        UserDirsCase{"NoEntry", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt},
        UserDirsCase{"EmptyFile", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace base_directories
