/*
 * Checks that a process can describe its own start and that a program can be started again from
 * such a description. The first test runs a separate probe program through a symlink and compares
 * the NUL-separated text it prints with the arguments it was given. The others pass hand-made
 * records to start_again and look at a file the child writes, or at the error returned.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "services/process/launch_record.h"
#include "services/process/relaunch.h"
#include "support/temp_dir_test.h"

namespace process {
namespace {

class LaunchRecordTest : public unit_test_support::TempDirTest {};

TEST_F(LaunchRecordTest, KeepsTheProgramFileAndEveryArgumentAfterItsPath) {
  // Started through a link of another name, as a desktop entry or a symlink in PATH would: the
  // record names the program file itself, and every argument after the path exactly as given.
  const auto link = dir_ / "started-as";
  std::filesystem::create_symlink(LAUNCH_RECORD_PROBE, link);
  const std::vector<std::string> arguments = {"--kept-argument", "second argument", "", "ünïcode"};
  // These pointers borrow from link and arguments, so both must outlive the spawn; the list itself
  // must end in a null pointer.
  std::vector<gchar*> argv{const_cast<gchar*>(link.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<gchar*>(argument.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* probe = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  ASSERT_NE(probe, nullptr) << error->message;
  GBytes* output = nullptr;
  ASSERT_TRUE(g_subprocess_communicate(probe, nullptr, nullptr, &output, nullptr, &error)) << error->message;
  gsize length = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(output, &length));
  // Built with the explicit length because the output contains NULs; an empty argument shows up as
  // two in a row.
  const std::string printed(bytes, length);
  g_bytes_unref(output);
  g_object_unref(probe);

  std::string expected = std::filesystem::canonical(LAUNCH_RECORD_PROBE).string() + '\0';
  for (const auto& argument : arguments) expected += argument + '\0';
  EXPECT_EQ(printed, expected);
}

class RelaunchTest : public unit_test_support::TempDirTest {};

TEST_F(RelaunchTest, StartsTheRecordedProgramWithItsArgumentsWithoutWaiting) {
  const auto marker = dir_ / "started";
  // After sh -c and its script, the next argument becomes $0 and the one after it $1, so the
  // marker reads "first second arg".
  const LaunchRecord launch{"/bin/sh", {"-c", "echo \"$0 $1\" > '" + marker.string() + "'", "first", "second arg"}};
  ASSERT_TRUE(start_again(launch));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for content, not mere existence: the shell creates the file before echo writes to it.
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
