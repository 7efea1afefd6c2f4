#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "mock_platform_suite.h"
#include "release_tools.h"
#include "services/updater/semantic_version.h"

namespace updater {

// A local HTTPS update host with its own test CA (given through SSL_CERT_FILE, as the system's
// store would be), a release signing key, and the log written to a file the test can read.
class UpdateHostSuite : public mock_platform::MockPlatformSuite {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  static std::string url(const std::string& path) { return platform().url() + path; }
  // Serves `body` at `path` with status 200 (or `status`).
  static void serve(const std::string& path, const std::string& body, int status = 200);
  static const SemanticVersion& current_version();
  // Everything logged since this test began.
  std::string log_since_start() const;

  std::filesystem::path dir_;
  std::optional<release_tools::Signer> signer_;

 private:
  static std::filesystem::path log_directory_;
  std::size_t log_offset_ = 0;
};

}  // namespace updater
