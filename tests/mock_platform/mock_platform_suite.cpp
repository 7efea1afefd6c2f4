/*
 * Keeps one child process in a static pointer for the tests of a suite and resets it before each
 * test, so start_platform() has to succeed before SetUp() or instruct() can work.
 */
#include "mock_platform_suite.h"

#include <cstdlib>

namespace mock_platform {

std::unique_ptr<MockPlatformProcess> MockPlatformSuite::platform_;

void MockPlatformSuite::start_platform(const Options& options) {
  // No proxy from the developer's environment may catch the loopback requests.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  auto started = MockPlatformProcess::start(options);
  ASSERT_TRUE(started) << started.error();
  platform_ = std::move(*started);
}

void MockPlatformSuite::SetUp() {
  // A failed assertion in start_platform() only leaves that function, so the pointer can still be
  // null here.
  ASSERT_NE(platform_, nullptr);
  instruct({{"op", "reset"}});
}

nlohmann::json MockPlatformSuite::instruct(const nlohmann::json& instruction) {
  auto reply = platform_->send(instruction);
  // The message is evaluated only on failure, which is when error() may be read.
  EXPECT_TRUE(reply) << instruction.dump() << ": " << reply.error();
  return reply ? *reply : nlohmann::json{};
}

}  // namespace mock_platform
