/*
 * Starts real processes with spawn_detached and inspects them through /proc, so it needs Linux. A
 * shell script reports its own pid, its standard input and whether a descriptor leaked into it,
 * and the test then checks that the finished process does not stay behind as a child. A second
 * test fixes the error text for a missing program.
 */
#include "services/opener/detached_spawn.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace opener {
namespace {

std::string contents_of(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The parent pid of a live process, or 0 once it is gone for good (reaped).
pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The program name stands in parentheses and may itself hold spaces or a closing one, so the
  // search runs from the end. From "42 (a b) S 7" this leaves "S 7", the state and the parent pid.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  char state = 0;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

template <typename Condition>
bool within_ten_seconds(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the clock, so one that already holds returns without a sleep.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(DetachedSpawn, TheProgramGetsNoInputNorOurDescriptorsAndIsNotLeftAZombie) {
  const auto folder = std::filesystem::temp_directory_path() / ("detached-spawn-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto report = folder / "report";
  // A descriptor the shell might hold without close-on-exec; the launcher must not inherit it.
  const int inheritable = ::dup2(::open("/dev/null", O_RDONLY), 100);
  ASSERT_EQ(inheritable, 100);

  // The report is renamed into place once complete, so its existence means it can be read whole.
  // In the shell, $$ stays the pid of the main shell even inside $(...), so both checks look at
  // the started program.
  const std::string script = "echo $$ $(readlink /proc/$$/fd/0) $([ -e /proc/$$/fd/100 ] && echo leaked) > '" +
                             report.string() + ".part' && mv '" + report.string() + ".part' '" + report.string() + "'";
  ASSERT_TRUE(spawn_detached({"sh", "-c", script}).has_value());
  ASSERT_TRUE(within_ten_seconds([&] { return std::filesystem::exists(report); }));
  ::close(inheritable);

  std::istringstream fields(contents_of(report));
  pid_t pid = 0;
  std::string input, rest;
  fields >> pid >> input >> rest;
  EXPECT_EQ(input, "/dev/null");
  EXPECT_EQ(rest, "");
  // A zombie keeps its stat entry with this process as parent. Both being reaped, which gives 0,
  // and having another parent pass.
  EXPECT_TRUE(within_ten_seconds([&] { return parent_of(pid) != ::getpid(); })) << "still our zombie: " << pid;
  std::filesystem::remove_all(folder);
}

TEST(DetachedSpawn, AProgramThatIsNotInstalledFailsWithTheReason) {
  const auto started = spawn_detached({"no-such-launcher-here", "/docs/a.docx"});
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "Failed to execute child process \u201cno-such-launcher-here\u201d (No such file or directory)");
}

}  // namespace
}  // namespace opener
