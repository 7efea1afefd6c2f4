/*
 * Replays timed page ends and loads into PageRestarts and compares its answers, Reload or GiveUp.
 * Times are passed in as arguments, so no test waits.
 */
#include "webview_framework/page_restarts.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using framework::AfterPageEnded;
using std::chrono::milliseconds;
using std::chrono::seconds;

// What happens to the page, from the program's start: its process ends, or a page finishes loading.
enum class Happens { Ends, Loads };

// The answers list has one entry for each Ends event; Loads events give none.
struct RestartCase {
  const char* name;
  std::vector<std::pair<milliseconds, Happens>> events;
  std::vector<AfterPageEnded> after;  // the answer to each end
};

TEST(PageRestartsTest, APageIsLoadedAgainUnlessItsProcessEndsSoonAfterTheReloadedPageLoaded) {
  constexpr auto kReload = AfterPageEnded::Reload;
  constexpr auto kGiveUp = AfterPageEnded::GiveUp;
  constexpr auto kEnds = Happens::Ends;
  constexpr auto kLoads = Happens::Loads;
  // Taken from the code under test, so the boundary cases follow if it changes: one millisecond
  // less gives up, exactly the window reloads.
  const milliseconds window = framework::kShortLivedReload;
  // The window runs from the reloaded page's load, not from the reload. In the last case the ends
  // come 24, 69 and 3 seconds after such loads, and only the 3 gives up. An end with no load since
  // the reload gives up however late it comes.
  const RestartCase cases[] = {
      {"a first end, however early", {{milliseconds(1), kEnds}}, {kReload}},
      {"an end soon after the reloaded page loaded", {{seconds(60), kEnds}, {seconds(61), kLoads}, {seconds(63), kEnds}},
       {kReload, kGiveUp}},
      {"an end before the reloaded page loaded", {{seconds(60), kEnds}, {seconds(90), kEnds}}, {kReload, kGiveUp}},
      {"an end just inside the window",
       {{seconds(60), kEnds}, {seconds(70), kLoads}, {seconds(70) + window - milliseconds(1), kEnds}},
       {kReload, kGiveUp}},
      {"a slow load takes none of the window",
       {{seconds(60), kEnds}, {seconds(75), kLoads}, {seconds(75) + window, kEnds}}, {kReload, kReload}},
      {"loads of the first page and of pages not loaded again count for nothing",
       {{seconds(1), kLoads}, {seconds(5), kEnds}, {seconds(6), kLoads}, {seconds(30), kEnds}, {seconds(31), kLoads},
        {seconds(100), kEnds}, {seconds(101), kLoads}, {seconds(104), kEnds}},
       {kReload, kReload, kReload, kGiveUp}},
  };
  for (const auto& [name, events, after] : cases) {
    SCOPED_TRACE(name);
    framework::PageRestarts restarts;
    // Any fixed point serves as the start, since only differences between times matter here.
    const framework::PageRestarts::Clock::time_point start{};
    std::vector<AfterPageEnded> answers;
    for (const auto& [at, what] : events) {
      if (what == kLoads) restarts.on_page_loaded(start + at);
      else answers.push_back(restarts.on_page_ended(start + at));
    }
    EXPECT_EQ(answers, after);
  }
}

}  // namespace
