#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "command_line/command_line.h"
#include "services/process/launch_record.h"
#include "services/process/relaunch.h"
#include "support/temp_dir_test.h"

namespace process {
namespace {

TEST(LaunchRecord, KeepsTheProgramFileAndEveryArgumentAfterItsPath) {
  const auto record = record_launch();
  EXPECT_EQ(record.executable.filename(), "launch_record_test");
  auto command_line = command_line::of_this_process();
  ASSERT_FALSE(command_line.empty());
  command_line.erase(command_line.begin());
  EXPECT_EQ(record.arguments, command_line);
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
