/*
 * Follows a log record from the web page: JSON arguments are parsed into a record or an error
 * text, and records then pass through the process-wide logger to a file and a page sink. The
 * parsing tests need no set-up. The last test takes the logger from before its configuration to
 * the detaching of the sink, so its steps share one folder and have to stay in order.
 */
#include "page_write.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <gtest/gtest.h>

#include "log_setup.h"

namespace logging {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(PageWrite, ParsesLevelMessageAndLocation) {
  auto record = parse_page_record(json{{"level", 4}, {"message", "careful"}, {"location", "App.vue"},
                                       {"file", "App.vue"}, {"line", 3}, {"keyValues", json::object()}});
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->level, Level::Warn);
  EXPECT_EQ(record->message, "careful");
  EXPECT_EQ(page_target_name(record->location), "webview:App.vue");

  // Without a location the target name is plain "webview"; with one, the location follows after a
  // colon.
  auto plain = parse_page_record(json{{"level", 3}, {"message", "hi"}});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(page_target_name(plain->location), "webview");
}

// An integer outside 1 to 5 is reported as an invalid value, while 2.5 and the string "3" are an
// invalid type: nothing is rounded or converted.
TEST(PageWrite, RejectsBadArgumentsWithTheBridgesArgumentError) {
  const std::pair<json, const char*> cases[] = {
      {json{{"level", 0}, {"message", "m"}},
       "invalid args `level` for command `write`: invalid value: integer `0`, expected a level number from 1 to 5"},
      {json{{"level", 6}, {"message", "m"}},
       "invalid args `level` for command `write`: invalid value: integer `6`, expected a level number from 1 to 5"},
      {json{{"level", -1}, {"message", "m"}},
       "invalid args `level` for command `write`: invalid value: integer `-1`, expected a level number from 1 to 5"},
      {json{{"level", 2.5}, {"message", "m"}},
       "invalid args `level` for command `write`: invalid type: number `2.5`, expected a level number from 1 to 5"},
      {json{{"level", "3"}, {"message", "m"}},
       "invalid args `level` for command `write`: invalid type: string `\"3\"`, expected a level number from 1 to 5"},
      {json{{"message", "m"}}, "invalid args `level` for command `write`: command write missing required key level"},
      {json{{"level", 3}}, "invalid args `message` for command `write`: command write missing required key message"},
      {json{{"level", 3}, {"message", "m"}, {"location", 7}},
       "invalid args `location` for command `write`: invalid type: number `7`, expected a string"},
  };
  for (const auto& [arguments, expected] : cases) {
    auto record = parse_page_record(arguments);
    ASSERT_FALSE(record) << arguments.dump();
    EXPECT_EQ(record.error(), expected);
  }
}

// The process-wide logger can be installed once, so its whole life is one test.
TEST(PageWrite, GoesThroughTheConfiguredTargets) {
  // Before set-up records are dropped without harm.
  info("helper", "too early");

  // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
  char pattern[] = "/tmp/page_write_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  // Neither level exists yet, so configure has to create both.
  const fs::path log_dir = dir / "nested" / "logs";

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> page_lines;
  ASSERT_TRUE(configure(log_dir));
  // The sink keeps references to the three locals above, so it has to be detached before they go
  // out of scope.
  set_page_sink([&](int, std::string line) {
    std::lock_guard lock(mutex);
    page_lines.push_back(std::move(line));
    arrived.notify_all();
  });
  EXPECT_EQ(configure(log_dir).error(), "The log service is already set up.");

  write_page_record(PageRecord{Level::Info, "from the page", std::nullopt});
  write_page_record(PageRecord{Level::Trace, "page trace", std::nullopt});
  error("helper", "native");

  // The file is read without waiting, so the lines must have reached it by the time the logging
  // calls return. Only the page lines are given time to arrive.
  std::ifstream in(log_dir / "helper.log");
  const std::string file{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(file.find("too early"), std::string::npos);
  EXPECT_EQ(file.find("page trace"), std::string::npos);
  EXPECT_NE(file.find("][INFO][webview] from the page\n"), std::string::npos) << file;
  EXPECT_NE(file.find("][ERROR][helper] native\n"), std::string::npos) << file;

  std::unique_lock lock(mutex);
  // The predicate is tested under the lock before any sleep, so lines that arrived earlier still
  // count.
  EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return page_lines.size() >= 2; }));
  // The sink takes this mutex too. Holding it while detaching would block a delivery that is still
  // under way.
  lock.unlock();
  set_page_sink({});
  fs::remove_all(dir);
}

}  // namespace
}  // namespace logging
