#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "mock_platform_suite.h"
#include "services/fetch/fetch_core.h"

namespace fetch_test {

using fetch_service::Bytes;
using fetch_service::RequestConfig;

inline constexpr const char* kOrigin = "helper://localhost";

// The scopes the main window's grant gives every fetch command.
permissions::CommandScopes granted_scopes();

RequestConfig request(std::string method, std::string url, std::vector<fetch_service::HeaderPair> headers = {},
                      std::optional<Bytes> data = std::nullopt);

struct Response {
  nlohmann::json head;
  std::string body;
};

// One mock platform for the suite; a fresh cookie jar and resource table for each test.
class FetchTest : public mock_platform::MockPlatformSuite {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The headers of the last request the mock received, names in lower case; repeated names joined by ", ".
  static std::map<std::string, std::string> last_request_headers();

  void make_core(http_client::Limits limits = {});

  // Each wait below ends after 20 seconds at most.
  std::expected<nlohmann::json, std::string> send(framework::ResourceId rid);
  std::expected<Bytes, std::string> read_body(framework::ResourceId rid);
  // Reads chunk after chunk to the end; fails the test on a chunk without its marker.
  std::expected<std::string, std::string> read_all(framework::ResourceId body_rid);
  // fetch, send and read the whole body.
  std::expected<Response, std::string> perform(const RequestConfig& config);

  std::filesystem::path sandbox_;
  std::filesystem::path jar_file_;
  std::shared_ptr<fetch_service::CookieJar> jar_;
  framework::ResourceTable resources_;
  std::unique_ptr<fetch_service::FetchCore> core_;
};

}  // namespace fetch_test
