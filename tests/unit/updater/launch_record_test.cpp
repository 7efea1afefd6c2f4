#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "services/process/launch_record.h"
#include "services/process/relaunch.h"
#include "support/temp_dir_test.h"

namespace process {
namespace {

TEST(LaunchRecord, KeepsEveryArgumentAfterTheProgramPath) {
  using namespace std::string_literals;
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"/usr/bin/tesk-helper\0"s, {}},
      {"/usr/bin/tesk-helper\0rariravivo://edit?id=1&host=a\0"s, {"rariravivo://edit?id=1&host=a"}},
      {"prog\0\0with space\0--flag\0"s, {"", "with space", "--flag"}},
      {""s, {}},
  };
  for (const auto& [command_line, arguments] : cases) EXPECT_EQ(arguments_after_program(command_line), arguments);
  EXPECT_EQ(record_launch().executable.filename(), "launch_record_test");
}

class RelaunchTest : public unit_test_support::TempDirTest {};

TEST_F(RelaunchTest, StartsTheRecordedProgramWithItsArgumentsWithoutWaiting) {
  const auto marker = dir_ / "started";
  const LaunchRecord launch{"/bin/sh", {"-c", "echo \"$0 $1\" > '" + marker.string() + "'", "first", "second arg"}};
  ASSERT_TRUE(start_again(launch));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (read(marker).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read(marker), "first second arg\n");
}

TEST_F(RelaunchTest, AProgramThatCannotStartGivesTheSystemsText) {
  const auto started = start_again({dir_ / "gone", {}});
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("No such file or directory"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace process
