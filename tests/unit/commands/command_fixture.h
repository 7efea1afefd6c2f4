#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/download_and_extract_zip.h"
#include "mock_platform_suite.h"

namespace commands_test {

inline constexpr const char* kApiKey = "test-key";

using Result = std::expected<std::vector<std::string>, std::string>;

// One mock platform for the whole suite, reset before each test, and a fresh sandbox folder
// whose "dest" subfolder is where archives are unpacked.
class CommandTest : public mock_platform::MockPlatformSuite {
 protected:
  static void SetUpTestSuite() { start_platform({.api_key = kApiKey}); }
  void SetUp() override;
  void TearDown() override;

  // Serves a ZIP of `entries` (the mock's JSON entry form) and answers its URL.
  static std::string serve_zip(const nlohmann::json& entries);
  static std::string zip_url() { return platform().url() + "/api/attachment/helper-zip/valuation/V1"; }

  Result run(const std::string& url, const helper::commands::ArchiveLimits& limits = {}) const {
    return helper::commands::download_and_extract_zip(url, kApiKey, dest_, limits);
  }

  // Regular files below `root`, as sorted "/"-joined relative paths.
  static std::vector<std::string> files_in(const std::filesystem::path& root);
  static std::string read_file(const std::filesystem::path& path);

  std::filesystem::path sandbox_;
  std::filesystem::path dest_;
};

}  // namespace commands_test
