/*
 * Tests how changes are held back until their path has been quiet for a timeout, and how an event
 * is turned into JSON. The tests pass the time into add and take_due themselves, so they need no
 * sleeping and can check exact limits. Changes added for the same path merge into one, which
 * take_due hands out once.
 */
#include "services/file/watch_debouncer.h"

#include <gtest/gtest.h>

namespace file_service {
namespace {

using namespace std::chrono_literals;
using Clock = WatchDebouncer::Clock;

WatchEvent change(const std::string& path, const char* kind) { return {{{kind, nullptr}}, {path}}; }

// Takes the first path of the events, so they must have at least one, as those built by change()
// do.
std::vector<std::string> paths_of(const std::vector<WatchEvent>& events) {
  std::vector<std::string> paths;
  for (const auto& event : events) paths.push_back(event.paths.front());
  return paths;
}

TEST(WatchDebouncer, HandsOutAChangeOnceItHasBeenQuietForTheTimeout) {
  WatchDebouncer debouncer(500ms);
  const Clock::time_point start{};
  debouncer.add(change("/d/a", "create"), start);
  // The limit is inclusive: at 499 ms the change is held back, at exactly 500 ms it is due.
  EXPECT_TRUE(debouncer.take_due(start + 499ms).empty());
  const auto due = debouncer.take_due(start + 500ms);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due.front().type, nlohmann::json({{"create", nullptr}}));
  EXPECT_TRUE(debouncer.empty());
  EXPECT_TRUE(debouncer.take_due(start + 2s).empty()) << "each change is handed out once";
}

TEST(WatchDebouncer, MergesRepeatedChangesOfOnePathKeepingTheLatestKind) {
  WatchDebouncer debouncer(500ms);
  const Clock::time_point start{};
  debouncer.add(change("/d/.~lock.a#", "create"), start);
  debouncer.add(change("/d/b", "create"), start + 100ms);
  debouncer.add(change("/d/.~lock.a#", "remove"), start + 300ms);

  // The lock file's age counts from its last change, so only b is due at 600 ms.
  EXPECT_EQ(paths_of(debouncer.take_due(start + 600ms)), std::vector<std::string>{"/d/b"});
  // The last change came at 300 ms, so 300 + 500 = 800 ms is the first moment it is due.
  const auto later = debouncer.take_due(start + 800ms);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later.front().paths.front(), "/d/.~lock.a#");
  EXPECT_EQ(later.front().type, nlohmann::json({{"remove", nullptr}}));
}

TEST(WatchDebouncer, KeepsTheOrderOfFirstArrival) {
  WatchDebouncer debouncer(100ms);
  const Clock::time_point start{};
  for (const auto* name : {"/d/c", "/d/a", "/d/b"}) debouncer.add(change(name, "create"), start);
  // Renews the age of c, which is now due at 110 ms, but must not move it behind a and b.
  debouncer.add(change("/d/c", "modify"), start + 10ms);
  EXPECT_EQ(paths_of(debouncer.take_due(start + 1s)), (std::vector<std::string>{"/d/c", "/d/a", "/d/b"}));
}

TEST(WatchDebouncer, WakesEveryQuarterOfTheTimeout) {
  EXPECT_EQ(WatchDebouncer(500ms).tick(), 125ms);
  // A quarter of zero would be zero and leave a waiting loop spinning, so the tick is at least 1
  // ms.
  EXPECT_EQ(WatchDebouncer(0ms).tick(), 1ms);
  WatchDebouncer immediate(0ms);
  immediate.add(change("/d/a", "create"), Clock::time_point{});
  // With no timeout, an age of zero is already enough.
  EXPECT_EQ(immediate.take_due(Clock::time_point{}).size(), 1u);
}

TEST(WatchEventJson, LeavesOutEmptyAttributes) {
  const WatchEvent plain{{{"create", {{"kind", "file"}}}}, {"/d/a"}};
  // Compares parsed JSON, so key order does not matter, while an extra "attrs" key would fail the
  // test.
  EXPECT_EQ(to_json(plain), nlohmann::json::parse(R"({"type":{"create":{"kind":"file"}},"paths":["/d/a"]})"));
  WatchEvent renamed = plain;
  renamed.attrs = {{"tracker", 7}};
  EXPECT_EQ(to_json(renamed)["attrs"], nlohmann::json({{"tracker", 7}}));
}

}  // namespace
}  // namespace file_service
