/*
 * Runs requests against the mock platform to check that cookies are sent back, outlive a restart
 * through the jar file, and that damaged or blocked files are handled. A restart is imitated by
 * calling make_core again, which opens the same file anew.
 */
#include "fetch_fixture.h"

#include <fstream>
#include <sstream>

namespace fetch_test {
namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using CookieJarTest = FetchTest;

TEST_F(CookieJarTest, CookiesGoBackToTheServerAndSurviveARestart) {
  instruct({{"op", "program"}, {"path", "/login"}, {"headers", {{"Set-Cookie", "session=abc123; Path=/; Max-Age=3600"}}}});
  instruct({{"op", "program"}, {"path", "/after"}, {"body", "ok"}});
  ASSERT_TRUE(perform(request("GET", platform().url() + "/login")));
  ASSERT_TRUE(perform(request("GET", platform().url() + "/after")));
  EXPECT_EQ(last_request_headers()["cookie"], "session=abc123");

  // Must come before make_core, which opens the file while the old jar is still alive and could
  // otherwise miss the new cookie.
  jar_->flush();
  EXPECT_NE(file_text(jar_file_).find("session\tabc123"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(jar_file_).permissions() & std::filesystem::perms::group_read, std::filesystem::perms::none);

  make_core();  // a new process reads the same file
  ASSERT_TRUE(perform(request("GET", platform().url() + "/after")));
  EXPECT_EQ(last_request_headers()["cookie"], "session=abc123");
}

TEST_F(CookieJarTest, UnreadableContentIsAnEmptyJarAndIsReplaced) {
  std::filesystem::create_directories(jar_file_.parent_path());
  // The three contents are an empty file, a wrong first line, and the right first line followed by
  // a line that cannot be parsed. Each must open without error and send no cookie.
  for (const std::string garbage : {"", "not a jar\n", "# tesk-helper cookie jar 1\nbroken line\n"}) {
    std::ofstream(jar_file_, std::ios::binary) << garbage;
    make_core();
    instruct({{"op", "program"}, {"path", "/after"}, {"body", "ok"}});
    ASSERT_TRUE(perform(request("GET", platform().url() + "/after")));
    EXPECT_FALSE(last_request_headers().contains("cookie")) << garbage;
  }
  // A cookie set after the damaged content must produce a well-formed file again, starting with
  // the header line.
  instruct({{"op", "program"}, {"path", "/login"}, {"headers", {{"Set-Cookie", "fresh=1; Path=/; Max-Age=3600"}}}});
  ASSERT_TRUE(perform(request("GET", platform().url() + "/login")));
  jar_->flush();
  const std::string text = file_text(jar_file_);
  EXPECT_TRUE(text.starts_with("# tesk-helper cookie jar 1\n")) << text;
  EXPECT_NE(text.find("fresh\t1"), std::string::npos);
}

TEST_F(CookieJarTest, MissingFolderIsCreatedAndAnUnopenableFileFails) {
  EXPECT_TRUE(std::filesystem::exists(jar_file_)) << "created empty at set-up";
  const auto blocked = sandbox_ / "blocked" / ".cookies";
  // A folder at the file's path makes opening fail even for root, whom file permissions would not
  // stop.
  std::filesystem::create_directories(blocked);  // a folder where the file should be
  const auto jar = fetch_service::CookieJar::open(blocked);
  ASSERT_FALSE(jar);
  EXPECT_TRUE(jar.error().starts_with("failed to open the cookie jar " + blocked.string())) << jar.error();
}

}  // namespace
}  // namespace fetch_test
