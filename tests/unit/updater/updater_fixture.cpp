/*
 * Prepares what the update tests share: one HTTPS host and log per program run or suite, and a
 * fresh folder and signing key per test.
 */
#include "updater_fixture.h"

#include <stdlib.h>

#include "services/log/log_setup.h"

namespace updater {

// Shared by all suites built on this class, so the log is set up only once per program.
std::filesystem::path UpdateHostSuite::log_directory_;

void UpdateHostSuite::SetUpTestSuite() {
  start_platform({.transport = mock_platform::Transport::Https});
  setenv("SSL_CERT_FILE", platform().cert_path().c_str(), 1);
  if (log_directory_.empty()) {
    // mkdtemp writes the chosen name over the X characters, so it needs a writable array.
    char pattern[] = "/tmp/updater_log.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    log_directory_ = pattern;
    ASSERT_TRUE(logging::configure(log_directory_));
  }
}

void UpdateHostSuite::SetUp() {
  MockPlatformSuite::SetUp();
  char pattern[] = "/tmp/updater_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
  signer_.emplace(dir_ / "keys");
  // The log grows across tests; its present size marks where this test's part begins.
  log_offset_ = release_tools::read_file(log_directory_ / "helper.log").size();
}

void UpdateHostSuite::TearDown() { std::filesystem::remove_all(dir_); }

void UpdateHostSuite::serve(const std::string& path, const std::string& body, int status) {
  // Base64 lets a body of any bytes travel inside the JSON instruction.
  instruct({{"op", "program"}, {"path", path}, {"status", status}, {"body_b64", release_tools::base64(body)}});
}

const SemanticVersion& UpdateHostSuite::current_version() {
  static const SemanticVersion version = *parse_semantic_version("2.0.0");
  return version;
}

std::string UpdateHostSuite::log_since_start() const {
  return release_tools::read_file(log_directory_ / "helper.log").substr(log_offset_);
}

}  // namespace updater
