/*
 * Covers how a file or address is opened: the kernel release tells whether this is WSL, that
 * decides the ordered list of launcher commands, and the commands are tried until one starts.
 * FakeSpawner takes the place of real process creation, so nothing is launched, and its record
 * shows where the search stopped.
 */
#include "services/opener/launchers.h"

#include <gtest/gtest.h>

namespace opener {
namespace {

// The two WSL samples spell Microsoft with different capitals, and both must match. An empty
// release text counts as not WSL.
TEST(Wsl, DetectedFromTheKernelRelease) {
  const std::pair<const char*, Wsl> cases[] = {
      {"4.4.0-19041-Microsoft\n", Wsl::Yes},
      {"5.15.153.1-microsoft-standard-WSL2\n", Wsl::Yes},
      {"6.1.0-18-amd64\n", Wsl::No},
      {"", Wsl::No},
  };
  for (const auto& [release, wsl] : cases) EXPECT_EQ(wsl_from_kernel_release(release), wsl) << release;
}

// The address holds a space on purpose: a command line is a list of arguments, so the target must
// remain one unquoted element. Only gio has a subcommand before it.
TEST(Launchers, OrderWithGioOpenAndWslviewFirstUnderWsl) {
  const std::vector<CommandLine> desktop = {
      {"xdg-open", "https://x.test/a b"}, {"gio", "open", "https://x.test/a b"}, {"gnome-open", "https://x.test/a b"},
      {"kde-open", "https://x.test/a b"}};
  EXPECT_EQ(launcher_command_lines("https://x.test/a b", Wsl::No), desktop);

  auto under_wsl = desktop;
  under_wsl.insert(under_wsl.begin(), CommandLine{"wslview", "https://x.test/a b"});
  EXPECT_EQ(launcher_command_lines("https://x.test/a b", Wsl::Yes), under_wsl);
}

// A spawner that starts only the programs it is told exist and records every attempt.
struct FakeSpawner {
  std::vector<std::string> installed;
  std::vector<CommandLine> attempts;

  // The returned function keeps a pointer to this object, which must therefore outlive it. An
  // attempt is recorded before the lookup, so failed starts are listed too.
  Spawner spawner() {
    return [this](const CommandLine& line) -> std::expected<void, std::string> {
      attempts.push_back(line);
      for (const auto& program : installed)
        if (program == line.front()) return {};
      return std::unexpected("Failed to execute child process \"" + line.front() + "\" (No such file or directory)");
    };
  }
};

TEST(Launchers, FirstThatStartsWinsAndLaterOnesAreNotTried) {
  struct Case {
    std::vector<std::string> installed;
    Wsl wsl;
    std::vector<std::string> tried;
  };
  // In the second row xdg-open fails and gio starts, so kde-open is not tried although it is
  // installed. The last row shows that a missing wslview under WSL falls through to xdg-open.
  const Case cases[] = {
      {{"xdg-open", "gio"}, Wsl::No, {"xdg-open"}},
      {{"gio", "kde-open"}, Wsl::No, {"xdg-open", "gio"}},
      {{"kde-open"}, Wsl::No, {"xdg-open", "gio", "gnome-open", "kde-open"}},
      {{"wslview", "xdg-open"}, Wsl::Yes, {"wslview"}},
      {{"xdg-open"}, Wsl::Yes, {"wslview", "xdg-open"}},
  };
  for (const auto& c : cases) {
    FakeSpawner fake{c.installed, {}};
    EXPECT_TRUE(open_with_default_application("/docs/a.docx", c.wsl, fake.spawner()).has_value());
    std::vector<std::string> tried;
    for (const auto& line : fake.attempts) {
      tried.push_back(line.front());
      EXPECT_EQ(line.back(), "/docs/a.docx");  // the target is always the last, single argument
    }
    EXPECT_EQ(tried, c.tried);
  }
}

TEST(Launchers, NoneStartsFailsWithEveryReason) {
  FakeSpawner fake;
  const auto opened = open_with_default_application("mailto:a@b.test", Wsl::No, fake.spawner());
  ASSERT_FALSE(opened.has_value());
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // check.
  EXPECT_EQ(opened.error().rfind("no launcher worked, at least one error", 0), 0u) << opened.error();
  for (const char* program : {"xdg-open", "gio", "gnome-open", "kde-open"})
    EXPECT_NE(opened.error().find(std::string(program) + ": Failed to execute"), std::string::npos) << program;
  // Outside WSL the list has four launchers, and each is tried exactly once.
  EXPECT_EQ(fake.attempts.size(), 4u);
}

}  // namespace
}  // namespace opener
