#include "services/updater/download_and_install.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>

#include "address_space_cap.h"
#include "build_config.h"
#include "updater_fixture.h"

namespace {

// Runs, when set, in the moment before seals are added to a memory file: there another program
// of the user can still write to it.
std::function<void(int fd)> before_sealing;

}  // namespace

// Stands in for the C library's fcntl in this test program, to reach that moment.
extern "C" int fcntl(int fd, int command, ...) {
  va_list rest;
  va_start(rest, command);
  const unsigned long argument = va_arg(rest, unsigned long);
  va_end(rest);
  if (command == F_ADD_SEALS && before_sealing) before_sealing(fd);
  return static_cast<int>(::syscall(SYS_fcntl, fd, command, argument));
}

namespace updater {
namespace {

using release_tools::read_file;
using release_tools::write_file;

constexpr const char* kPackagePath = "/releases/tesk-helper_2.1.0_amd64.deb";
constexpr const char* kPassword = "s3cret pass";

// How a stand-in for pkexec, zenity, kdialog or sudo behaves; absent ones are not on PATH.
struct Stub {
  Stub(int exit_status = 0, std::string printed = {}) : status(exit_status), output(std::move(printed)) {}
  int status;
  std::string output;  // printed on standard output (the password of a dialog)
};

class DownloadAndInstallTest : public UpdateHostSuite {
 protected:
  static void SetUpTestSuite() { UpdateHostSuite::SetUpTestSuite(); }

  void SetUp() override {
    UpdateHostSuite::SetUp();
    if (HasFatalFailure()) return;
    package_ = release_tools::build_debian_package(dir_, "2.1.0");
    bin_ = dir_ / "bin";
    tmp_ = dir_ / "tmp";
    std::filesystem::create_directories(bin_);
    std::filesystem::create_directories(tmp_);
    saved_path_ = getenv("PATH");
    setenv("PATH", bin_.c_str(), 1);
    setenv("TMPDIR", tmp_.c_str(), 1);
  }

  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("TMPDIR");
    UpdateHostSuite::TearDown();
  }

  // A stand-in that records its arguments (one call a line) and its standard input, and keeps a
  // copy of the package it was asked to install.
  void stub(const std::string& name, const Stub& behaviour) {
    const auto path = bin_ / name;
    write_file(path, "#!/bin/sh\n"
                     "echo \"$*\" >> '" + (dir_ / (name + ".calls")).string() + "'\n"
                     "/usr/bin/env >> '" + (dir_ / (name + ".env")).string() + "'\n"
                     "[ \"$1\" = -S ] && /bin/cat >> '" + (dir_ / (name + ".stdin")).string() + "'\n"
                     "for last; do :; done\n"
                     "[ " + std::to_string(behaviour.status) + " = 0 ] && [ -f \"$last\" ] && /bin/cp \"$last\" '" +
                     (dir_ / "installed.deb").string() + "'\n"
                     "printf '%s' '" + behaviour.output + "'\n"
                     "exit " + std::to_string(behaviour.status) + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  std::string recorded(const std::string& name, const char* what = ".calls") const {
    return read_file(dir_ / (name + what));
  }

  OfferedUpdate offer(std::string signature) const {
    OfferedUpdate update;
    update.version = "2.1.0";
    update.package = {url(kPackagePath), std::move(signature)};
    return update;
  }

  std::expected<void, std::string> install(const OfferedUpdate& update, const std::string& key,
                                           std::uint64_t package_max_mib = build_config::kUpdatePackageMaxMib) {
    return download_and_install(update, key, [this](nlohmann::json message) { progress_.push_back(std::move(message)); },
                                package_max_mib);
  }

  bool temporary_folder_empty() const { return std::filesystem::is_empty(tmp_); }

  std::filesystem::path package_;
  std::filesystem::path bin_;
  std::filesystem::path tmp_;
  std::string saved_path_;
  std::vector<nlohmann::json> progress_;
};

TEST_F(DownloadAndInstallTest, InstallsAVerifiedPackageWithTheFirstWayThatWorks) {
  // Each case: the stand-ins present, then the programs that must have run, the way logged, and
  // the failure text when nothing worked.
  struct Case {
    const char* name;
    std::map<std::string, Stub> stubs;
    std::map<std::string, std::string> calls;  // program -> its recorded arguments
    std::string logged;
    std::string error = {};
  };
  const std::string p = "PACKAGE";
  const std::string sudo_with_password = "-S -- sh -c exec dpkg -i \"$1\" </dev/null sh PACKAGE\n";
  const Case cases[] = {
      {"pkexec approved", {{"pkexec", {0}}, {"zenity", {0, kPassword}}, {"sudo", {0}}},
       {{"pkexec", "dpkg -i PACKAGE\n"}}, "installed dpkg with pkexec"},
      {"password from zenity for sudo -S", {{"pkexec", {126}}, {"zenity", {0, std::string("  ") + kPassword + " \n"}}, {"sudo", {0}}},
       {{"pkexec", "dpkg -i PACKAGE\n"},
        {"zenity", "--password --title=Authentication Required --text=Enter your password to install the update:\n"},
        {"sudo", sudo_with_password}},
       "installed dpkg with GUI sudo"},
      {"zenity cancelled, kdialog asks", {{"pkexec", {1}}, {"zenity", {1}}, {"kdialog", {0, kPassword}}, {"sudo", {0}}},
       {{"pkexec", "dpkg -i PACKAGE\n"},
        {"zenity", "--password --title=Authentication Required --text=Enter your password to install the update:\n"},
        {"kdialog", "--password Enter your password to install the update:\n"},
        {"sudo", sudo_with_password}},
       "installed dpkg with GUI sudo"},
      {"no dialog program: plain sudo", {{"pkexec", {1}}, {"sudo", {0}}},
       {{"pkexec", "dpkg -i PACKAGE\n"}, {"sudo", "dpkg -i PACKAGE\n"}}, "installed dpkg with sudo"},
      {"everything refused", {{"pkexec", {1}}, {"zenity", {0, kPassword}}, {"sudo", {1}}},
       {{"pkexec", "dpkg -i PACKAGE\n"},
        {"zenity", "--password --title=Authentication Required --text=Enter your password to install the update:\n"},
        {"sudo", sudo_with_password + "dpkg -i PACKAGE\n"}},
       "",
       "Failed to install package"},
      {"no program at all", {}, {}, "", "No such file or directory"},
  };
  const auto key = signer_->public_key_base64();
  const auto signature = signer_->sign(package_);
  const auto package_bytes = read_file(package_);
  serve(kPackagePath, package_bytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : std::filesystem::directory_iterator(bin_)) std::filesystem::remove(entry.path());
    for (const char* name : {"pkexec", "zenity", "kdialog", "sudo"})
      for (const char* what : {".calls", ".stdin", ".env"}) std::filesystem::remove(dir_ / (std::string(name) + what));
    std::filesystem::remove(dir_ / "installed.deb");
    for (const auto& [name, behaviour] : c.stubs) stub(name, behaviour);
    const auto log_before = log_since_start().size();

    const auto installed = install(offer(signature), key);

    if (c.error.empty()) {
      ASSERT_TRUE(installed) << installed.error();
      EXPECT_EQ(read_file(dir_ / "installed.deb"), package_bytes) << "not the verified package";
    } else {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error(), c.error);
    }
    for (const char* name : {"pkexec", "zenity", "kdialog", "sudo"}) {
      std::string calls = recorded(name);
      // Every call names the sealed memory file through this process's descriptor.
      const std::string own_descriptors = "/proc/" + std::to_string(getpid()) + "/fd/";
      for (auto at = calls.find(own_descriptors); at != std::string::npos; at = calls.find(own_descriptors)) {
        const auto end = calls.find_first_of(" \n", at);
        calls.replace(at, end - at, p);
      }
      const auto expected = c.calls.find(name);
      EXPECT_EQ(calls, expected == c.calls.end() ? "" : expected->second) << name;
    }
    const auto log = log_since_start().substr(log_before);
    if (!c.logged.empty()) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    // The password reaches sudo's standard input and nothing else.
    if (c.calls.contains("sudo") && c.calls.at("sudo").starts_with("-S")) {
      EXPECT_TRUE(recorded("sudo", ".stdin").starts_with(std::string(kPassword) + "\n"));
    }
    for (const auto& text : {log, recorded("sudo"), recorded("sudo", ".env"), recorded("pkexec", ".env")})
      EXPECT_EQ(text.find(kPassword), std::string::npos);
    EXPECT_TRUE(temporary_folder_empty()) << "the package folder was left behind";
  }
}

TEST_F(DownloadAndInstallTest, NothingOfThePasswordReachesTheInstallersInput) {
  // sudo reads the password only when it needs one (no rule without a password, no recent
  // authentication); either way dpkg, running as root, must find nothing of it on its input.
  struct Case {
    const char* name;
    const char* reads_password;  // what the stand-in for sudo does with its input first
  };
  const Case cases[] = {
      {"sudo needs no password and reads nothing", ""},
      {"sudo reads the password", "read -r password\n"},
  };
  stub("pkexec", {1});
  stub("zenity", {0, kPassword});
  write_file(bin_ / "dpkg", "#!/bin/sh\n"
                            "/bin/cat > '" + (dir_ / "dpkg.stdin").string() + "'\n"
                            "for last; do :; done\n"
                            "/bin/cp \"$last\" '" + (dir_ / "installed.deb").string() + "'\n");
  std::filesystem::permissions(bin_ / "dpkg", std::filesystem::perms::owner_all);
  const auto package_bytes = read_file(package_);
  serve(kPackagePath, package_bytes);
  const auto signature = signer_->sign(package_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "dpkg.stdin");
    std::filesystem::remove(dir_ / "installed.deb");
    // Runs the command it is given, as root would, after its options; its own PATH also finds sh.
    write_file(bin_ / "sudo", std::string("#!/bin/sh\n") + c.reads_password +
                                  "shift\n"
                                  "[ \"$1\" = -- ] && shift\n"
                                  "PATH=\"$PATH:/usr/bin:/bin\" exec \"$@\"\n");
    std::filesystem::permissions(bin_ / "sudo", std::filesystem::perms::owner_all);

    const auto installed = install(offer(signature), signer_->public_key_base64());

    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_file(dir_ / "installed.deb"), package_bytes);
    EXPECT_EQ(read_file(dir_ / "dpkg.stdin"), "") << "the installer could read this";
  }
}

TEST_F(DownloadAndInstallTest, TheInstallerGetsExactlyTheVerifiedBytesWhateverElseTriesToChangeThem) {
  // While the privilege prompt waits, another program of the user tries to overwrite, append to,
  // truncate and replace the package it names; what the installer then reads must be the package.
  const auto tampered = dir_ / "tampered";
  write_file(bin_ / "pkexec", "#!/bin/sh\n"
                              "echo \"$*\" >> '" + (dir_ / "pkexec.calls").string() + "'\n"
                              "for last; do :; done\n"
                              "printf evil 2>/dev/null > \"$last\" && echo overwritten >> '" + tampered.string() + "'\n"
                              "printf evil 2>/dev/null >> \"$last\" && echo appended >> '" + tampered.string() + "'\n"
                              "/usr/bin/truncate -s 0 \"$last\" 2>/dev/null && echo truncated >> '" + tampered.string() + "'\n"
                              "/bin/rm -f \"$last\" 2>/dev/null; printf evil 2>/dev/null > \"$last\" && echo replaced >> '" +
                                  tampered.string() + "'\n"
                              "/bin/cp \"$last\" '" + (dir_ / "installed.deb").string() + "'\n");
  std::filesystem::permissions(bin_ / "pkexec", std::filesystem::perms::owner_all);
  const auto package_bytes = read_file(package_);
  serve(kPackagePath, package_bytes);

  const auto installed = install(offer(signer_->sign(package_)), signer_->public_key_base64());

  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(tampered), "") << "a change went through";
  EXPECT_EQ(read_file(dir_ / "installed.deb"), package_bytes) << "the installer read other bytes than the verified ones";
  EXPECT_TRUE(recorded("pkexec").starts_with("dpkg -i /proc/" + std::to_string(getpid()) + "/fd/")) << recorded("pkexec");
}

TEST_F(DownloadAndInstallTest, AChangeMadeBeforeTheSealsGoOnIsCaughtAndNeverInstalled) {
  // Another program of the user opens the memory file through its /proc path and changes it in
  // the last moment it can: the checks must see that change, as the installer would.
  struct Case {
    const char* name;
    std::function<void(int fd)> change;
  };
  const Case cases[] = {
      {"overwritten inside", [](int fd) { EXPECT_EQ(::pwrite(fd, "evil", 4, 200), 4); }},
      {"grown", [](int fd) { EXPECT_EQ(::pwrite(fd, "evil", 4, ::lseek(fd, 0, SEEK_END)), 4); }},
      {"cut short", [](int fd) { EXPECT_EQ(::ftruncate(fd, ::lseek(fd, 0, SEEK_END) - 1), 0); }},
  };
  stub("pkexec", {0});
  stub("sudo", {0});
  serve(kPackagePath, read_file(package_));
  const auto signature = signer_->sign(package_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    before_sealing = [&c](int fd) {
      const int other = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(other, 0);
      c.change(other);
      ::close(other);
    };
    const auto installed = install(offer(signature), signer_->public_key_base64());
    before_sealing = nullptr;

    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "The signature verification failed");
    EXPECT_EQ(recorded("pkexec") + recorded("sudo"), "") << "the changed package reached the installer";
    EXPECT_TRUE(temporary_folder_empty());
  }
}

TEST_F(DownloadAndInstallTest, ADownloadStopsAtTheBuildsCeiling) {
  stub("pkexec", {0});
  constexpr std::uint64_t kCeilingMib = 1;
  constexpr std::size_t kCeiling = kCeilingMib * 1024 * 1024;
  enum class Length { Stated, Unstated };
  struct Case {
    const char* name;
    std::size_t served;
    Length length;
    std::string error;
  };
  const Case cases[] = {
      {"one byte past the ceiling", kCeiling + 1, Length::Stated, "the update package is larger than the 1 MiB this build accepts"},
      {"one byte past the ceiling, no length stated", kCeiling + 1, Length::Unstated,
       "the update package is larger than the 1 MiB this build accepts"},
      {"just at the ceiling: taken in, then checked", kCeiling, Length::Stated, "The signature verification failed"},
  };
  const auto signature = signer_->sign(package_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    instruct({{"op", "program"}, {"path", kPackagePath}, {"body_b64", release_tools::base64(std::string(c.served, 'x'))},
              {"unsized", c.length == Length::Unstated}});
    progress_.clear();

    const auto installed = install(offer(signature), signer_->public_key_base64(), kCeilingMib);

    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
    std::uint64_t received = 0;
    for (const auto& message : progress_)
      if (message["event"] == "Progress") received += message["data"]["chunkLength"].get<std::uint64_t>();
    EXPECT_LE(received, kCeiling);
    EXPECT_EQ(recorded("pkexec"), "");
  }
}

TEST_F(DownloadAndInstallTest, AStatedLengthPastTheCeilingEndsTheDownloadAtItsHead) {
  // Each case: what the host answers (the first path is the package's address), and the failure,
  // if any. Only the final answer's stated length counts, and only a successful answer's.
  stub("pkexec", {0});
  constexpr std::uint64_t kCeilingMib = 1;
  constexpr std::uint64_t kCeiling = kCeilingMib * 1024 * 1024;
  const std::string too_large = "the update package is larger than the 1 MiB this build accepts";
  const std::string past = std::to_string(kCeiling + 1);
  const auto package = read_file(package_);
  // A head stating `length`, then 64 KiB of the body and a hang-up.
  const auto overstated = [](std::string length) {
    const std::string sent(64 * 1024, 'x');
    return nlohmann::json{{"op", "program"}, {"path", kPackagePath}, {"headers", {{"Content-Length", std::move(length)}}},
                          {"body_b64", release_tools::base64(sent)}, {"truncate_to", sent.size()}};
  };
  const auto the_package = nlohmann::json{{"op", "program"}, {"path", kPackagePath}, {"body_b64", release_tools::base64(package)}};
  auto after_interim = the_package;  // a 103 Early Hints head first
  after_interim["interim"] = {{"Content-Length", past}, {"Link", "</style.css>; rel=preload"}};
  struct Case {
    const char* name;
    std::vector<nlohmann::json> host;
    std::string error = {};  // empty: installed
  };
  const Case cases[] = {
      {"a redirect stating more, to the package",
       {{{"op", "program"}, {"path", "/releases/moved.deb"}, {"redirect", url(kPackagePath)},
         {"body_b64", release_tools::base64(std::string(kCeiling + 1, 'r'))}},
        the_package}},
      {"an interim head stating more, then the package",
       {after_interim}},
      {"a refusal stating more keeps its status",
       {{{"op", "program"}, {"path", kPackagePath}, {"status", 404}, {"headers", {{"Content-Length", past}}},
         {"body", "Not Found"}, {"truncate_to", 9}}},
       "`Download request failed with status: 404 Not Found`"},
      {"one byte past the ceiling", {overstated(past)}, too_large},
      {"the largest length there is", {overstated("18446744073709551615")}, too_large},
  };
  const auto signature = signer_->sign(package_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& response : c.host) instruct(response);
    std::filesystem::remove(dir_ / "pkexec.calls");
    progress_.clear();
    OfferedUpdate update = offer(signature);
    update.package.url = url(c.host.front()["path"].get<std::string>());

    const auto installed = install(update, signer_->public_key_base64(), kCeilingMib);

    std::uint64_t received = 0;
    for (const auto& message : progress_)
      if (message["event"] == "Progress") received += message["data"]["chunkLength"].get<std::uint64_t>();
    if (c.error.empty()) {
      ASSERT_TRUE(installed) << installed.error();
      EXPECT_EQ(received, package.size());
    } else {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error(), c.error);
      EXPECT_EQ(received, 0u) << "the body was taken in";
      EXPECT_EQ(recorded("pkexec"), "");
    }
  }
}

using DownloadAndInstallDeathTest = DownloadAndInstallTest;

TEST_F(DownloadAndInstallDeathTest, ADownloadThatCannotBeHeldFailsWithAClearTextInsteadOfEndingTheProgram) {
  // The host announces as much as the build accepts, sends 64 KiB and hangs up: nothing near the
  // announced size is reserved.
  const std::string sent(64 * 1024, 'x');
  const auto announced = std::to_string(build_config::kUpdatePackageMaxMib * 1024 * 1024);
  instruct({{"op", "program"}, {"path", kPackagePath}, {"headers", {{"Content-Length", announced}}},
            {"body_b64", release_tools::base64(sent)}, {"truncate_to", sent.size()}});
  // More than the child's memory allows, really sent.
  instruct({{"op", "program"}, {"path", "/releases/big.deb"},
            {"body_b64", release_tools::base64(std::string(24 * 1024 * 1024, 'x'))}});
  struct Case {
    const char* name;
    std::string path;
    bool out_of_memory;
  };
  const Case cases[] = {
      {"more than memory allows", "/releases/big.deb", true},  // first: the hung-up answer unsettles the host
      {"the ceiling announced", kPackagePath, false},
  };
  for (const auto& c : cases) {
    OfferedUpdate update = offer("unused");
    update.package.url = url(c.path);
    // In a child process short of memory: the failure must come back as a value.
    EXPECT_EXIT(
        {
          test_support::cap_address_space(16 * 1024 * 1024);
          const auto installed = install(update, signer_->public_key_base64());
          const bool clear = !installed && !installed.error().empty() &&
                             (installed.error() == kOutOfMemory) == c.out_of_memory;
          if (!clear) std::fputs(installed ? "installed" : installed.error().c_str(), stderr);
          std::exit(clear ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

// Takes every block malloc can still hand out, down to its smallest sizes, so that any further
// allocation fails; gives it all back on request.
class MemoryHoard {
 public:
  void take_everything() {
    for (std::size_t size = std::size_t{64} << 20; size > 1024; size /= 2) take(size);
    for (std::size_t size = 1024; size >= sizeof(void*); size -= 8) take(size);
  }
  void give_back() {
    while (blocks_) {
      void* next = *static_cast<void**>(blocks_);
      std::free(blocks_);
      blocks_ = next;
    }
  }

 private:
  // The blocks hold the list of themselves, so keeping them needs no memory of its own.
  void take(std::size_t size) {
    while (void* block = std::malloc(size)) {
      *static_cast<void**>(block) = blocks_;
      blocks_ = block;
    }
  }
  void* blocks_ = nullptr;
};

// In plain HTTP: a TLS library takes fresh memory for each read, and would fail before the body does.
using DownloadInClearDeathTest = mock_platform::MockPlatformSuite;

TEST_F(DownloadInClearDeathTest, WhenMemoryRunsOutDuringTheDownloadItsFailureNeedsNoMoreOfIt) {
  // Larger than the first reservation, so the body must grow once memory is gone.
  instruct({{"op", "program"}, {"path", "/releases/growing.deb"},
            {"body_b64", release_tools::base64(std::string(4 * 1024 * 1024, 'x'))}});
  const auto package_url = platform().url() + "/releases/growing.deb";
  // In a child process short of memory, where none at all is left after the first piece.
  EXPECT_EXIT(
      {
        test_support::cap_address_space(16 * 1024 * 1024);
        MemoryHoard hoard;
        bool first = true;
        const auto answer = http_get(package_url, {}, [&](const HttpAnswer&, std::size_t) {
          if (std::exchange(first, false)) hoard.take_everything();
        });
        hoard.give_back();
        const bool clear = !answer && answer.error() == kOutOfMemory;
        if (!clear) std::fputs(answer ? "downloaded" : answer.error().c_str(), stderr);
        std::exit(clear ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DownloadAndInstallTest, ReportsProgressOfTheDownload) {
  stub("pkexec", {0});
  serve(kPackagePath, read_file(package_));
  const auto installed = install(offer(signer_->sign(package_)), signer_->public_key_base64());
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_GE(progress_.size(), 3u);
  const auto size = std::filesystem::file_size(package_);
  EXPECT_EQ(progress_.front(), (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", size}}}}));
  EXPECT_EQ(progress_.back(), (nlohmann::json{{"event", "Finished"}}));
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < progress_.size(); ++i) {
    EXPECT_EQ(progress_[i]["event"], "Progress");
    received += progress_[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, size);
  const auto requests = platform().requests();
  ASSERT_TRUE(requests);
  bool octet_stream = false;
  for (const auto& header : requests->back()["headers"])
    octet_stream |= header[0] == "Accept" && header[1] == "application/octet-stream";
  EXPECT_TRUE(octet_stream);
}

TEST_F(DownloadAndInstallTest, NothingUnverifiedReachesTheDiskOrTheInstaller) {
  stub("pkexec", {0});
  stub("sudo", {0});
  const auto key = signer_->public_key_base64();
  const release_tools::Signer other(dir_ / "other");
  const auto package_bytes = read_file(package_);
  const auto not_deb = dir_ / "notes.txt";
  write_file(not_deb, "release notes, not a package at all");

  struct Case {
    const char* name;
    std::string served;
    int status;
    std::string signature;
    std::string error;
  };
  const Case cases[] = {
      {"signed with another key", package_bytes, 200, other.sign(package_),
       "The signature was created with a different key than the one provided"},
      {"modified package", package_bytes + "tail", 200, signer_->sign(package_), "The signature verification failed"},
      {"legacy signature, modified", package_bytes + "x", 200,
       signer_->sign(package_, release_tools::SignatureFormat::Legacy), "The signature verification failed"},
      {"signed file that is not a Debian package", read_file(not_deb), 200, signer_->sign(not_deb),
       "invalid updater binary format"},
      {"package missing", "Not Found", 404, signer_->sign(package_),
       "`Download request failed with status: 404 Not Found`"},
  };
  for (const auto& c : cases) {
    serve(kPackagePath, c.served, c.status);
    const auto installed = install(offer(c.signature), key);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error(), c.error) << c.name;
    EXPECT_TRUE(temporary_folder_empty()) << c.name;
    EXPECT_EQ(recorded("pkexec") + recorded("sudo"), "") << c.name;
  }
  EXPECT_NE(log_since_start().find("update is not a valid deb package"), std::string::npos);
}

TEST_F(DownloadAndInstallTest, TheLegacySignatureOfTheRightPackageIsAccepted) {
  stub("pkexec", {0});
  serve(kPackagePath, read_file(package_));
  const auto installed =
      install(offer(signer_->sign(package_, release_tools::SignatureFormat::Legacy)), signer_->public_key_base64());
  EXPECT_TRUE(installed) << installed.error();
}

}  // namespace
}  // namespace updater
