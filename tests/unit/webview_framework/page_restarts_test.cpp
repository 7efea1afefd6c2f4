#include "webview_framework/page_restarts.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using framework::AfterPageEnded;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct RestartCase {
  const char* name;
  std::vector<milliseconds> ends;  // when the page's process ended, from the first start
  std::vector<AfterPageEnded> after;
};

TEST(PageRestartsTest, APageIsLoadedAgainUnlessItsProcessEndsSoonAfterTheLastReload) {
  constexpr auto kReload = AfterPageEnded::Reload;
  constexpr auto kGiveUp = AfterPageEnded::GiveUp;
  const milliseconds window = framework::kShortLivedReload;
  const RestartCase cases[] = {
      {"a first end, however early", {milliseconds(1)}, {kReload}},
      {"an end soon after the reload", {seconds(60), seconds(63)}, {kReload, kGiveUp}},
      {"an end just inside the window", {seconds(60), seconds(60) + window - milliseconds(1)}, {kReload, kGiveUp}},
      {"an end once the reloaded page has lived its window", {seconds(60), seconds(60) + window}, {kReload, kReload}},
      {"ends far apart, each reloaded",
       {seconds(5), seconds(30), seconds(100), seconds(104)},
       {kReload, kReload, kReload, kGiveUp}},
  };
  for (const auto& [name, ends, after] : cases) {
    SCOPED_TRACE(name);
    framework::PageRestarts restarts;
    const framework::PageRestarts::Clock::time_point start{};
    std::vector<AfterPageEnded> answers;
    for (const auto end : ends) answers.push_back(restarts.on_page_ended(start + end));
    EXPECT_EQ(answers, after);
  }
}

}  // namespace
