#include "services/deep_link/deep_links.h"

#include <gtest/gtest.h>

namespace {

using CommandLine = std::vector<std::string>;

struct Sent {
  std::string event;
  nlohmann::json payload;
};

class DeepLinksTest : public ::testing::Test {
 protected:
  void start() {
    links_.start({"rariravivo"}, [this](const std::string& event, const nlohmann::json& payload) {
      sent_.push_back({event, payload});
    });
  }

  deep_link::DeepLinks links_;
  std::vector<Sent> sent_;
};

TEST_F(DeepLinksTest, ALinkAloneOnTheCommandLineBecomesCurrentAndGoesToThePage) {
  start();
  links_.take({"/opt/tesk-helper", "RARIRAVIVO://open?id=7&host=h"});
  ASSERT_TRUE(links_.current());
  EXPECT_EQ(*links_.current(), CommandLine{"rariravivo://open?id=7&host=h"});
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].event, "deep-link://new-url");
  EXPECT_EQ(sent_[0].payload, nlohmann::json::array({"rariravivo://open?id=7&host=h"}));
}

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
  EXPECT_FALSE(links_.current());
  EXPECT_TRUE(sent_.empty());
}

TEST_F(DeepLinksTest, TheMostRecentLinkIsCurrentAndEachOneIsSent) {
  start();
  links_.take({"/opt/tesk-helper", "rariravivo://open?id=A&host=h"});
  links_.take({"/opt/tesk-helper", "rariravivo://open?id=B&host=h"});
  links_.take({"/opt/tesk-helper"});  // a launch without a link leaves the current one
  EXPECT_EQ(*links_.current(), CommandLine{"rariravivo://open?id=B&host=h"});
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].payload[0], "rariravivo://open?id=A&host=h");
  EXPECT_EQ(sent_[1].payload[0], "rariravivo://open?id=B&host=h");
}

TEST_F(DeepLinksTest, LinksBeforeTheServiceStartsAreLost) {
  links_.take({"/opt/tesk-helper", "rariravivo://open?id=1&host=h"});
  start();
  EXPECT_FALSE(links_.current());
  EXPECT_TRUE(sent_.empty());
}

}  // namespace
