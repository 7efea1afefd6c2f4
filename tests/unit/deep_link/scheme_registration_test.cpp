/*
 * Calls register_scheme on a temporary data folder and checks both the desktop entry it writes and
 * the commands it runs. PATH is narrowed to a folder of shell stubs that append their name and
 * arguments to one calls file, so a test decides which programs exist by the stubs it writes, and
 * reads back the order in which they ran. The cases cover a repeated registration, a program
 * missing from PATH, and whether the entry starts an AppImage or the plain executable.
 */
#include "services/deep_link/scheme_registration.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "temp_dir_test.h"

namespace {

// Stand-ins for the two desktop programs on a PATH of the test's own, recording their arguments.
class SchemeRegistrationTest : public unit_test_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    bin_ = dir_ / "bin";
    std::filesystem::create_directories(bin_);
    if (const char* path = getenv("PATH")) saved_path_ = path;
    // No system folder stays on PATH, so a program without a stub is not found even where it is
    // installed. The stubs still run, because they name /bin/sh by its full path and use only echo
    // and exit.
    setenv("PATH", bin_.c_str(), 1);
    site_ = {.executable = "/opt/tesk/tesk-helper",
             .program = "/opt/tesk/tesk-helper",
             .data_home = dir_ / "data",
             .product_name = "TESK Helper"};
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    TempDirTest::TearDown();
  }

  // Needs bin_ to exist, since the stream creates no folders. The script appends to the calls file
  // before it exits, so a stub with status 3 still leaves its line.
  void stub(const std::string& program, int status = 0) const {
    const auto path = bin_ / program;
    std::ofstream(path) << "#!/bin/sh\necho " << program << " \"$@\" >> " << (dir_ / "calls").string() << "\nexit "
                        << status << "\n";
    // The stream creates the file without execute permission, and the stub could not be started
    // without this.
    chmod(path.c_str(), 0755);
  }

  std::filesystem::path entry() const { return dir_ / "data/applications/tesk-helper-handler.desktop"; }

  std::filesystem::path bin_;
  std::string saved_path_;
  deep_link::RegistrationSite site_;
};

TEST_F(SchemeRegistrationTest, WritesTheEntryAndRunsBothProgramsAtEveryStart) {
  stub("update-desktop-database");
  stub("xdg-mime", 3);  // exit statuses are not looked at
  ASSERT_EQ(deep_link::register_scheme(site_, "rariravivo"), deep_link::EntryChange::Created);
  ASSERT_EQ(deep_link::register_scheme(site_, "rariravivo"), deep_link::EntryChange::Unchanged);
  EXPECT_TRUE(read(entry()).find("Exec=\"/opt/tesk/tesk-helper\" %u\n") != std::string::npos);
  const std::string folder = (dir_ / "data/applications").string();
  const std::string once = "update-desktop-database " + folder +
                           "\nxdg-mime default tesk-helper-handler.desktop x-scheme-handler/rariravivo\n";
  // Comparing the whole file fixes the order, the arguments and the count: two registrations leave
  // four lines, although the second one reported Unchanged.
  EXPECT_EQ(read(dir_ / "calls"), once + once);
}

struct MissingCase {
  const char* present;
  const char* expected_start;
  const char* expected_end;
};

// Each row stubs one program and expects the error to name the other. The reason between the
// parentheses is not compared.
const MissingCase kMissing[] = {
    {"xdg-mime", "update-desktop-database could not be started (", "); it comes with the Debian package desktop-file-utils"},
    {"update-desktop-database", "xdg-mime could not be started (", "); it comes with the Debian package xdg-utils"},
};

TEST_F(SchemeRegistrationTest, AMissingProgramFailsNamingItAndItsPackageAfterTheEntryIsWritten) {
  for (const auto& [present, start, end] : kMissing) {
    // Drops the stub of the row before; otherwise both programs would be present in the second row
    // and nothing would be missing.
    std::filesystem::remove_all(bin_);
    std::filesystem::create_directories(bin_);
    stub(present);
    const auto registered = deep_link::register_scheme(site_, "rariravivo");
    ASSERT_FALSE(registered);
    EXPECT_TRUE(registered.error().starts_with(start)) << registered.error();
    EXPECT_TRUE(registered.error().ends_with(end)) << registered.error();
    EXPECT_TRUE(std::filesystem::exists(entry()));
  }
}

struct AppImageCase {
  const char* name;
  std::map<std::string, std::string, std::less<>> variables;
  const char* executable;
  const char* started;  // the Exec value's program
};

// APPIMAGE counts only when the executable lies inside APPDIR. The path
// /tmp/.mount_abcd/usr/bin/tesk-helper begins with the text /tmp/.mount_abc but lies in another
// folder, so a bare prefix comparison would fail that row.
const AppImageCase kAppImage[] = {
    {"run from its mounted AppImage", {{"APPIMAGE", "/home/u/TESK Helper.AppImage"}, {"APPDIR", "/tmp/.mount_abc"}},
     "/tmp/.mount_abc/usr/bin/tesk-helper", "/home/u/TESK Helper.AppImage"},
    {"AppImage variables inherited by an installed program",
     {{"APPIMAGE", "/home/u/Other.AppImage"}, {"APPDIR", "/tmp/.mount_abc"}}, "/opt/tesk/tesk-helper",
     "/opt/tesk/tesk-helper"},
    {"a mount folder that only begins like APPDIR", {{"APPIMAGE", "/home/u/Other.AppImage"}, {"APPDIR", "/tmp/.mount_abc"}},
     "/tmp/.mount_abcd/usr/bin/tesk-helper", "/tmp/.mount_abcd/usr/bin/tesk-helper"},
    {"APPIMAGE without APPDIR", {{"APPIMAGE", "/home/u/TESK Helper.AppImage"}}, "/tmp/.mount_abc/usr/bin/tesk-helper",
     "/tmp/.mount_abc/usr/bin/tesk-helper"},
};

TEST_F(SchemeRegistrationTest, AnAppImageEntryStartsTheAppImageAndIsNamedAfterTheProgram) {
  stub("update-desktop-database");
  stub("xdg-mime");
  for (const auto& c : kAppImage) {
    SCOPED_TRACE(c.name);
    base_directories::Environment environment{.variables = c.variables, .password_home = {}, .executable = c.executable};
    environment.variables.emplace("XDG_DATA_HOME", (dir_ / "data").string());
    const auto site = deep_link::RegistrationSite::for_environment(environment, "TESK Helper");
    ASSERT_TRUE(site) << site.error();
    // Removes the entry of the row before, so that the text read below can only come from this
    // registration.
    std::filesystem::remove_all(dir_ / "data");
    ASSERT_TRUE(deep_link::register_scheme(*site, "rariravivo"));
    // entry() has the same file name in every row, also where Exec names TESK Helper.AppImage, so
    // the entry must take its name from the program.
    EXPECT_NE(read(entry()).find(std::string("Exec=\"") + c.started + "\" %u\n"), std::string::npos) << read(entry());
  }
}

}  // namespace
