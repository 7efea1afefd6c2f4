#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace mock_platform {

enum class Transport { Http, Https };

struct Options {
  Transport transport = Transport::Http;
  std::string api_key = "test-key";
};

// Runs mock_platform.py in its command-line mode as a child process on 127.0.0.1 and talks to
// it over its standard input and output, one JSON line each way (see the script for the
// instructions). The child stops when this object is destroyed.
class MockPlatformProcess {
 public:
  static std::expected<std::unique_ptr<MockPlatformProcess>, std::string> start(const Options& options = {});

  MockPlatformProcess(const MockPlatformProcess&) = delete;
  MockPlatformProcess& operator=(const MockPlatformProcess&) = delete;
  ~MockPlatformProcess();

  int port() const { return port_; }
  // Base URL without a trailing "/", e.g. http://127.0.0.1:40123.
  const std::string& url() const { return url_; }
  // The self-signed certificate in HTTPS mode, else empty.
  const std::string& cert_path() const { return cert_path_; }

  // Sends one instruction such as {"op": "reset"}; answers the reply, or a failure text when the
  // child answered {"ok": false} or did not answer within the timeout.
  std::expected<nlohmann::json, std::string> send(const nlohmann::json& instruction);

  // The requests recorded so far, oldest first: [{"method", "path", "headers": [[k, v]...], ...}].
  std::expected<nlohmann::json, std::string> requests();

 private:
  MockPlatformProcess(pid_t pid, int channel) : pid_(pid), channel_(channel) {}
  std::expected<std::string, std::string> read_line(std::chrono::milliseconds timeout);

  pid_t pid_;
  int channel_;
  std::string pending_;
  int port_ = 0;
  std::string url_;
  std::string cert_path_;
};

}  // namespace mock_platform
