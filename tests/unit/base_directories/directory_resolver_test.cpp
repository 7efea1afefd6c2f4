/*
 * Checks which path DirectoryResolver answers for a BaseDirectory under a given environment. Each
 * test fills an Environment by hand with variables, an executable path or a password-database
 * home, and builds a resolver from it. Where user-dirs.dirs matters, the file is written into a
 * TemporaryHome before the resolver that should see it is built. Larger tests hand a table to
 * expect_all(), which compares each answer with a path below the temporary root, or with the error
 * "unknown path".
 */
#include "base_directories/directory_resolver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace base_directories {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentifier = "com.example.test-app22";

// A private home folder, so nothing here reads or writes the real one.
class TemporaryHome {
 public:
  // mkdtemp() overwrites the six X characters in place and creates the folder, so it needs a
  // writable string that ends in them.
  TemporaryHome() {
    std::string pattern = (fs::temp_directory_path() / "path-service-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ / "home");
  }
  // The error_code overload does not report a failed removal by throwing, which would end the
  // program if it left a destructor.
  ~TemporaryHome() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Home is one level below root, which leaves room beside it for folders such as root/config that
  // must not be mistaken for defaults below home.
  fs::path home() const { return root_ / "home"; }
  fs::path root() const { return root_; }

  // The caller names the configuration folder, because its place depends on XDG_CONFIG_HOME. The
  // unnamed stream is closed at the end of its statement, so the text is on disk before a resolver
  // is built.
  void write_user_dirs(const fs::path& config, const std::string& text) const {
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << text;
  }

 private:
  fs::path root_;
};

// One row of a table. "home/Music" stands for <root>/home/Music, which keeps the random folder
// name out of the tables.
struct Expected {
  BaseDirectory directory;
  std::string below_root;  // empty: "unknown path"
};

// An ASSERT that fails here leaves only this function: the remaining rows are skipped, but the
// calling test carries on.
void expect_all(const DirectoryResolver& resolver, const fs::path& root, const std::vector<Expected>& table) {
  for (const auto& [directory, below_root] : table) {
    // Adds the directory's number to any failure message, since all rows fail on the same source
    // lines.
    SCOPED_TRACE(static_cast<int>(directory));
    const auto resolved = resolver.resolve(directory);
    if (below_root.empty()) {
      // The streamed path is read only when the assertion fails, and then a value does exist.
      ASSERT_FALSE(resolved.has_value()) << resolved->string();
      EXPECT_EQ(resolved.error(), "unknown path");
    } else {
      ASSERT_TRUE(resolved.has_value()) << resolved.error();
      EXPECT_EQ(*resolved, root / below_root);
    }
  }
}

// Pins the fallbacks when only HOME is set. Documents and Music come from the file. Desktop has no
// entry there and still resolves to home/Desktop, whereas Download, Picture, Public, Video and
// Template have no entry and no default. Runtime has no default either.
TEST(DirectoryResolver, DefaultsBelowHomeWhenXdgVariablesAreUnset) {
  TemporaryHome temporary;
  temporary.write_user_dirs(temporary.home() / ".config",
                            "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n");
  Environment environment;
  environment.variables = {{"HOME", temporary.home().string()}};
  // Resource is the folder of the executable, so this path gives <root>/bin. The test never
  // creates the file.
  environment.executable = temporary.root() / "bin/tesk-helper";
  const DirectoryResolver resolver(environment, kIdentifier);

  // AppData and AppLocalData are expected to be the same folder, and the logs lie below it.
  const std::string app = std::string("home/.local/share/") + kIdentifier;
  expect_all(resolver, temporary.root(),
             {
                 {BaseDirectory::Audio, "home/Music"},
                 {BaseDirectory::Cache, "home/.cache"},
                 {BaseDirectory::Config, "home/.config"},
                 {BaseDirectory::Data, "home/.local/share"},
                 {BaseDirectory::LocalData, "home/.local/share"},
                 {BaseDirectory::Document, "home/Documents"},
                 {BaseDirectory::Download, ""},
                 {BaseDirectory::Picture, ""},
                 {BaseDirectory::Public, ""},
                 {BaseDirectory::Video, ""},
                 {BaseDirectory::Resource, "bin"},
                 {BaseDirectory::AppConfig, std::string("home/.config/") + kIdentifier},
                 {BaseDirectory::AppData, app},
                 {BaseDirectory::AppLocalData, app},
                 {BaseDirectory::AppCache, std::string("home/.cache/") + kIdentifier},
                 {BaseDirectory::AppLog, app + "/logs"},
                 {BaseDirectory::Desktop, "home/Desktop"},
                 {BaseDirectory::Executable, "home/.local/bin"},
                 {BaseDirectory::Font, "home/.local/share/fonts"},
                 {BaseDirectory::Home, "home"},
                 {BaseDirectory::Runtime, ""},
                 {BaseDirectory::Template, ""},
             });
  // Checked apart from the table because /tmp, the answer without TMPDIR, is not below root.
  EXPECT_EQ(resolver.resolve(BaseDirectory::Temp), fs::path("/tmp"));
}

// Absolute variables replace the defaults below home. XDG_CONFIG_HOME also moves the place where
// user-dirs.dirs is looked up: the file exists only in root/config, yet its entries are found.
// $HOME inside the file still means the home folder, so "$HOME/In" becomes <root>/home/In.
TEST(DirectoryResolver, FollowsAbsoluteXdgVariables) {
  TemporaryHome temporary;
  const fs::path root = temporary.root();
  temporary.write_user_dirs(root / "config",
                            "XDG_DOCUMENTS_DIR=\"/srv/papers\"\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
                            "XDG_DOWNLOAD_DIR=\"$HOME/In\"\nXDG_PICTURES_DIR=\"$HOME/Pic\"\n"
                            "XDG_PUBLICSHARE_DIR=\"$HOME/Pub\"\nXDG_VIDEOS_DIR=\"$HOME/Vid\"\n"
                            "XDG_TEMPLATES_DIR=\"$HOME/Tpl\"\n");
  Environment environment;
  environment.variables = {
      {"HOME", temporary.home().string()},          {"XDG_CONFIG_HOME", (root / "config").string()},
      {"XDG_DATA_HOME", (root / "data").string()},  {"XDG_CACHE_HOME", (root / "cache").string()},
      {"XDG_RUNTIME_DIR", (root / "run").string()}, {"XDG_BIN_HOME", (root / "bin").string()},
      {"TMPDIR", (root / "tmp").string()},
  };
  const DirectoryResolver resolver(environment, kIdentifier);

  // An absolute entry is taken as it stands, outside both home and root, so it is compared on its
  // own.
  EXPECT_EQ(resolver.resolve(BaseDirectory::Document), fs::path("/srv/papers"));
  expect_all(resolver, root,
             {
                 {BaseDirectory::Cache, "cache"},
                 {BaseDirectory::Config, "config"},
                 {BaseDirectory::Data, "data"},
                 {BaseDirectory::Download, "home/In"},
                 {BaseDirectory::Picture, "home/Pic"},
                 {BaseDirectory::Public, "home/Pub"},
                 {BaseDirectory::Video, "home/Vid"},
                 {BaseDirectory::Temp, "tmp"},
                 {BaseDirectory::AppConfig, std::string("config/") + kIdentifier},
                 {BaseDirectory::AppData, std::string("data/") + kIdentifier},
                 {BaseDirectory::AppCache, std::string("cache/") + kIdentifier},
                 {BaseDirectory::AppLog, std::string("data/") + kIdentifier + "/logs"},
                 {BaseDirectory::Desktop, "home/Desk"},
                 {BaseDirectory::Executable, "bin"},
                 {BaseDirectory::Font, "data/fonts"},
                 {BaseDirectory::Runtime, "run"},
                 {BaseDirectory::Template, "home/Tpl"},
             });
}

// A relative or empty variable counts as unset. "data" and the empty cache value lead back to
// .local/share and .cache, and Runtime fails because it has nothing to fall back to. Finding the
// Documents entry shows that "config" was passed over in favour of home/.config.
TEST(DirectoryResolver, IgnoresRelativeXdgVariables) {
  TemporaryHome temporary;
  temporary.write_user_dirs(temporary.home() / ".config", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
  Environment environment;
  environment.variables = {{"HOME", temporary.home().string()},
                           {"XDG_CONFIG_HOME", "config"},
                           {"XDG_DATA_HOME", "data"},
                           {"XDG_CACHE_HOME", ""},
                           {"XDG_RUNTIME_DIR", "run"}};
  const DirectoryResolver resolver(environment, kIdentifier);
  expect_all(resolver, temporary.root(),
             {
                 {BaseDirectory::Document, "home/Documents"},
                 {BaseDirectory::AppData, std::string("home/.local/share/") + kIdentifier},
                 {BaseDirectory::AppCache, std::string("home/.cache/") + kIdentifier},
                 {BaseDirectory::Runtime, ""},
             });
}

TEST(DirectoryResolver, DocumentsHaveNoFallback) {
  TemporaryHome temporary;
  // The folder really exists, so the error below shows that the resolver does not guess it from
  // its usual name.
  fs::create_directories(temporary.home() / "Documents");
  Environment environment;
  environment.variables = {{"HOME", temporary.home().string()}};
  const DirectoryResolver without_file(environment, kIdentifier);
  EXPECT_EQ(without_file.resolve(BaseDirectory::Document), std::unexpected(std::string("unknown path")));

  // Now the file exists but names only the desktop, which must give the same error as having no
  // file. A new resolver is built so that the test does not depend on when the file is read.
  temporary.write_user_dirs(temporary.home() / ".config", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  const DirectoryResolver without_entry(environment, kIdentifier);
  EXPECT_EQ(without_entry.resolve(BaseDirectory::Document), std::unexpected(std::string("unknown path")));
}

// Without a HOME variable the home from the password database is used. With neither, a path that
// is built on home, such as AppData, is an error and not a relative path.
TEST(DirectoryResolver, HomeFallsBackToThePasswordDatabase) {
  Environment environment;
  environment.password_home = "/home/from-passwd";
  const DirectoryResolver resolver(environment, kIdentifier);
  EXPECT_EQ(resolver.resolve(BaseDirectory::Home), fs::path("/home/from-passwd"));

  const DirectoryResolver homeless(Environment{}, kIdentifier);
  EXPECT_EQ(homeless.resolve(BaseDirectory::AppData), std::unexpected(std::string("unknown path")));
}

// Callers may pass a plain number in place of the enum. 14 gives the application's data folder and
// 17 the logs folder below it, so renumbering the enum would break this test.
TEST(DirectoryResolver, ResolvesWireNumbers) {
  Environment environment;
  environment.variables = {{"HOME", "/home/ann"}};
  const DirectoryResolver resolver(environment, kIdentifier);
  EXPECT_EQ(resolver.resolve_number(14), fs::path("/home/ann/.local/share") / kIdentifier);
  EXPECT_EQ(resolver.resolve_number(17), fs::path("/home/ann/.local/share") / kIdentifier / "logs");
  // Numbers that name no directory, below or above the valid ones, get the ordinary error text.
  for (const std::int64_t number : {0, 24, -1, 1000}) {
    EXPECT_EQ(resolver.resolve_number(number), std::unexpected(std::string("unknown path"))) << number;
  }
}

}  // namespace
}  // namespace base_directories
