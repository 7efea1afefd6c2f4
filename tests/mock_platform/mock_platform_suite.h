#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "mock_platform_process.h"

namespace mock_platform {

// A test fixture with one mock platform for the whole suite, reset before each test. Suites that
// need other options than the defaults hide SetUpTestSuite and call start_platform themselves;
// fixtures that add their own SetUp call this one first and stop on a fatal failure.
class MockPlatformSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_platform(); }
  static void TearDownTestSuite() { platform_.reset(); }
  void SetUp() override;

  static void start_platform(const Options& options = {});
  static MockPlatformProcess& platform() { return *platform_; }
  // Sends an instruction to the mock and fails the test if it is refused.
  static nlohmann::json instruct(const nlohmann::json& instruction);

 private:
  static std::unique_ptr<MockPlatformProcess> platform_;
};

}  // namespace mock_platform
