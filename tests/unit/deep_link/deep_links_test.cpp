/*
 * Follows a link from a program launch to the page. take() receives the command line of a launch,
 * start() supplies the scheme, the event callback and the program's own command line, and
 * read_waiting() hands over the links that nobody took. The callback's result decides between the
 * two ways out: true means a listener took the link, false leaves it waiting. Launches may arrive
 * before start(); their links are held and sent during it. Before and after the start, at most 64
 * links are kept and the oldest make room.
 */
#include "services/deep_link/deep_links.h"

#include <gtest/gtest.h>

#include "logging/log.h"

namespace {

// The warnings the deep links log, for the whole test program (a sink is installed once).
class RecordedWarnings final : public logging::RecordSink {
 public:
  // Created on first use and never deleted, so the pointer given to install_sink stays valid until
  // the program ends. The instance is shared, so a test must clear `lines` before it counts them.
  static RecordedWarnings& installed() {
    static RecordedWarnings* sink = [] {
      auto* made = new RecordedWarnings;
      logging::install_sink(made);
      return made;
    }();
    return *sink;
  }

  void log(logging::Level level, std::string_view target, std::string_view message) override {
    // Other levels and targets are ignored, which keeps unrelated messages out of the counts. The
    // message is only a view, so its text is copied.
    if (level == logging::Level::Warn && target == "deep-link") lines.emplace_back(message);
  }

  std::vector<std::string> lines;
};

using CommandLine = std::vector<std::string>;
using Links = std::vector<std::string>;

struct Sent {
  std::string event;
  nlohmann::json payload;
};

class DeepLinksTest : public ::testing::Test {
 protected:
  // The default command line has no link, so start() adds none of its own. Since the callback
  // answers false, each link is both recorded in sent_ and left for read_waiting().
  void start(const CommandLine& own_command_line = {"/opt/tesk-helper"}) {
    links_.start(
        {"rariravivo"},
        [this](const std::string& event, const nlohmann::json& payload) {
          sent_.push_back({event, payload});
          return false;  // the page is not listening yet
        },
        own_command_line);
  }

  deep_link::DeepLinks links_;
  std::vector<Sent> sent_;
};

std::string link(const std::string& id) { return "rariravivo://open?id=" + id + "&host=h"; }

TEST_F(DeepLinksTest, ALinkAloneOnTheCommandLineGoesToThePageAndWaitsWhenNoListenerTookIt) {
  start();
  // The scheme matches in any case and comes out in lower case, both in the event and in the
  // waiting list. The event's payload is an array even for a single link.
  links_.take({"/opt/tesk-helper", "RARIRAVIVO://open?id=7&host=h"});
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].event, "deep-link://new-url");
  EXPECT_EQ(sent_[0].payload, nlohmann::json::array({"rariravivo://open?id=7&host=h"}));
  EXPECT_EQ(links_.read_waiting(), Links{"rariravivo://open?id=7&host=h"});
}

// A link counts only as the sole argument after the program. The scheme must match as a whole, so
// "rariravivox" is refused despite its beginning, and so is a link with a byte that is not valid
// UTF-8. An empty command line must do no harm either.
TEST_F(DeepLinksTest, AnyOtherCommandLineIsIgnored) {
  start();
  const CommandLine ignored[] = {
      {"/opt/tesk-helper"},
      {"/opt/tesk-helper", "rariravivo://open?id=1&host=h", "extra"},
      {"/opt/tesk-helper", "extra", "rariravivo://open?id=1&host=h"},
      {"/opt/tesk-helper", "https://example.com/?id=1"},
      {"/opt/tesk-helper", "rariravivox://open?id=1"},
      {"/opt/tesk-helper", "not a url"},
      {"/opt/tesk-helper", "rariravivo://open?id=\xff"},
      {},
  };
  for (const auto& command_line : ignored) links_.take(command_line);
  // With nothing waiting, the answer is an empty optional, not an empty list.
  EXPECT_FALSE(links_.read_waiting());
  EXPECT_TRUE(sent_.empty());

  // The same before the start, and as the start's own command line.
  for (const auto& own : ignored) {
    // A fresh object for each own command line, because start() belongs to one run of the program.
    // Every ignored line is thus tried both ahead of the start and as its argument.
    deep_link::DeepLinks links;
    for (const auto& command_line : ignored) links.take(command_line);
    links.start({"rariravivo"}, [](const std::string&, const nlohmann::json&) { return false; }, own);
    EXPECT_FALSE(links.read_waiting());
  }
}

// The start's own link belongs to the launch that began first, so A is placed ahead of B and C
// although they were handed over earlier. All three events are sent within start(), and none
// before it.
TEST_F(DeepLinksTest, LinksForwardedBeforeTheStartWaitBehindTheStartsOwnLink) {
  links_.take({"/opt/tesk-helper", link("B")});
  links_.take({"/opt/tesk-helper"});
  links_.take({"/opt/tesk-helper", link("C")});
  EXPECT_TRUE(sent_.empty());
  start({"/opt/tesk-helper", link("A")});
  EXPECT_EQ(links_.read_waiting(), (Links{link("A"), link("B"), link("C")}));
  EXPECT_EQ(sent_.size(), 3u);
}

// Of the 280 launches, only 70 carry a usable link. With a bound of 64 the first six links are
// dropped, each with a warning that names it. If the other launches took up places, far fewer
// links would survive.
TEST_F(DeepLinksTest, BeforeTheStartOnlyLinksCountTowardsTheBoundAndADroppedOneIsLogged) {
  auto& warnings = RecordedWarnings::installed();
  warnings.lines.clear();
  // Launches without a link (the program started again from the menu) come between the links.
  for (int n = 1; n <= 70; ++n) {
    links_.take({"/opt/tesk-helper", link(std::to_string(n))});
    links_.take({"/opt/tesk-helper"});
    links_.take({"/opt/tesk-helper", "not a url"});
    links_.take({"/opt/tesk-helper", link("x"), "extra"});
  }
  start();
  std::vector<std::string> kept;
  // 70 links less the 64 places leaves 6 dropped, so the kept ones begin at 7.
  for (int n = 7; n <= 70; ++n) kept.push_back(link(std::to_string(n)));
  EXPECT_EQ(links_.read_waiting(), kept);
  ASSERT_EQ(warnings.lines.size(), 6u);
  EXPECT_EQ(warnings.lines[0], "More than 64 links wait for the program's start; the oldest is dropped: " + link("1"));
  EXPECT_EQ(warnings.lines[5], "More than 64 links wait for the program's start; the oldest is dropped: " + link("6"));
}

// Steps: a link's id is a launch with that link, "listen" makes a page listener take the events
// from then on, "read" is the page's read of the waiting links.
struct KeepCase {
  std::string name;
  std::vector<std::string> steps;
  std::vector<Links> reads;  // each read's answer, in order; an empty one stands for nothing
  Links taken_by_listener;
};

// Both ends are included; numbered(7, 70) gives 64 ids.
std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> ids;
  for (int n = from; n <= to; ++n) ids.push_back(std::to_string(n));
  return ids;
}

// Steps and expectations use bare ids, which the test turns into full links. The case past the
// bound repeats the limit for links that arrive after the start: 70 launches and one read leave 7
// to 70.
std::vector<KeepCase> keep_cases() {
  auto over = numbered(1, 70);
  over.push_back("read");
  return {
      {"links before any listener wait in order", {"A", "B", "C", "read", "read"}, {{"A", "B", "C"}, {}}, {}},
      {"links after a listener are its alone", {"listen", "A", "B", "read"}, {{}}, {"A", "B"}},
      {"a listener takes only what comes after it", {"A", "listen", "B", "read", "C"}, {{"A"}}, {"B", "C"}},
      {"past the bound the oldest go", over, {numbered(7, 70)}, {}},
      {"a read then more links: the next read answers only those", {"A", "read", "B", "C", "read"}, {{"A"}, {"B", "C"}}, {}},
      {"nothing taken, nothing to read", {"read"}, {{}}, {}},
  };
}

// Replays each case's steps on a fresh object. The callback reads `listening` by reference, so a
// "listen" step changes its answer for later launches only; links already waiting stay for the
// next read.
TEST_F(DeepLinksTest, EachLinkIsEitherTakenByAListenerOrReadOnce) {
  for (const auto& [name, steps, expected_reads, expected_taken] : keep_cases()) {
    SCOPED_TRACE(name);
    deep_link::DeepLinks links;
    bool listening = false;
    Links sent;
    Links taken;
    links.start(
        {"rariravivo"},
        [&](const std::string&, const nlohmann::json& payload) {
          sent.push_back(payload.at(0));
          if (listening) taken.push_back(payload.at(0));
          return listening;
        },
        {"/opt/tesk-helper"});
    std::vector<std::optional<Links>> reads;
    Links launched;
    for (const auto& step : steps) {
      if (step == "listen") {
        listening = true;
      } else if (step == "read") {
        reads.push_back(links.read_waiting());
      } else {
        links.take({"/opt/tesk-helper", link(step)});
        launched.push_back(link(step));
      }
    }
    std::vector<std::optional<Links>> want_reads;
    for (const auto& read : expected_reads) {
      // The table writes "nothing" as an empty list, but read_waiting() answers with an empty
      // optional, so the two are matched up here.
      if (read.empty()) {
        want_reads.push_back(std::nullopt);
        continue;
      }
      Links urls;
      for (const auto& id : read) urls.push_back(link(id));
      want_reads.push_back(urls);
    }
    Links want_taken;
    for (const auto& id : expected_taken) want_taken.push_back(link(id));
    EXPECT_EQ(reads, want_reads);
    EXPECT_EQ(taken, want_taken);
    // Every link goes to the page as an event first, whoever takes it.
    EXPECT_EQ(sent, launched);
  }
}

}  // namespace
