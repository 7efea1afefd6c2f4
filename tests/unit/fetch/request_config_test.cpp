/*
 * Checks how the arguments of a fetch call become a request configuration. parse_request_config
 * reads it from the JSON arguments, with the body as a list of numbers. request_config_of_call
 * also accepts a raw body, in which case the configuration travels percent-encoded in a header and
 * the two are joined. Failures are compared by their text, because that is what the caller gets to
 * see.
 */
#include <gtest/gtest.h>

#include "services/fetch/request_config.h"

namespace fetch_service {
namespace {

TEST(RequestConfigTest, ReadsEveryField) {
  // Headers are a list of pairs, so the name "a" may occur twice. A proxy may be a bare URL or an
  // object with login and exceptions, and both forms appear here.
  const auto args = nlohmann::json::parse(R"({"clientConfig": {
    "method": "PUT", "url": "https://h/x", "headers": [["a", "1"], ["a", "2"]], "data": [0, 255],
    "connectTimeout": 1500, "maxRedirections": 0,
    "proxy": {"all": "http://p:1", "https": {"url": "http://q:2", "basicAuth": {"username": "u", "password": "p"}, "noProxy": "localhost"}}}})");
  const auto config = parse_request_config("fetch", args);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->method, "PUT");
  EXPECT_EQ(config->headers.size(), 2u);
  EXPECT_EQ(config->data, (std::vector<std::uint8_t>{0, 255}));
  EXPECT_EQ(config->connect_timeout, std::chrono::milliseconds(1500));
  // Zero has to survive as a value of its own, because it means that redirects are not followed.
  EXPECT_EQ(config->max_redirections, 0u);
  EXPECT_EQ(config->proxy->all->url, "http://p:1");
  EXPECT_EQ(config->proxy->https->username, "u");
  EXPECT_EQ(config->proxy->https->no_proxy, "localhost");
  EXPECT_EQ(config->danger, DangerSettings::Absent);

  // A null body counts as no body. For danger just its presence is recorded, whatever it contains.
  const auto minimal = parse_request_config("fetch", nlohmann::json::parse(R"({"clientConfig": {"method": "GET", "url": "u", "headers": [], "data": null, "danger": {"acceptInvalidCerts": true}}})"));
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->data);
  EXPECT_EQ(minimal->danger, DangerSettings::Given);
}

TEST(RequestConfigTest, ShapeErrorsUseTheArgumentText) {
  // In turn: no configuration, no method, a number that does not fit into a byte, and a header
  // pair with one part.
  for (const char* text : {R"({})", R"({"clientConfig": {"url": "u"}})", R"({"clientConfig": {"method": "GET", "url": "u", "data": [256]}})",
                           R"({"clientConfig": {"method": "GET", "url": "u", "headers": [["a"]]}})"}) {
    const auto config = parse_request_config("fetch", nlohmann::json::parse(text));
    ASSERT_FALSE(config) << text;
    EXPECT_TRUE(config.error().starts_with("invalid args `clientConfig` for command `fetch`")) << config.error();
  }
}

TEST(RequestConfigTest, ALargeBodyComesAsRawBytesWithTheConfigurationInAHeader) {
  using Body = std::variant<nlohmann::json, std::vector<std::uint8_t>>;
  // Decoded, this is the bare configuration object with "data" set to null. The clientConfig
  // wrapper of the JSON form is absent, since the header's name takes its place.
  const std::string config = "%7B%22method%22%3A%22PUT%22%2C%22url%22%3A%22https%3A%2F%2Fh%2Fx%22%2C%22headers%22%3A%5B%5D%2C%22data%22%3Anull%7D";
  Body raw = std::vector<std::uint8_t>{1, 2, 3};
  const auto taken = request_config_of_call("fetch", raw, {{"clientconfig", config}});
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(taken->url, "https://h/x");
  EXPECT_EQ(taken->data, (std::vector<std::uint8_t>{1, 2, 3}));

  // A JSON body still works through the same entry point and needs no header.
  Body list = nlohmann::json::parse(R"({"clientConfig": {"method": "GET", "url": "u", "headers": [], "data": [7]}})");
  const auto listed = request_config_of_call("fetch", list, {});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->data, (std::vector<std::uint8_t>{7}));

  // This configuration has the data [1] of its own. Next to a raw body that would leave two
  // bodies, so the call is refused instead of one being picked.
  const std::string twice = "%7B%22method%22%3A%22PUT%22%2C%22url%22%3A%22u%22%2C%22headers%22%3A%5B%5D%2C%22data%22%3A%5B1%5D%7D";
  for (const auto& [headers, failure] : std::vector<std::pair<std::map<std::string, std::string>, std::string>>{
           {{}, "missing request configuration"},
           {{{"clientconfig", "%7B"}}, "the request configuration is not valid JSON"},
           {{{"clientconfig", twice}}, "the request body was given twice"},
       }) {
    Body body = std::vector<std::uint8_t>{1};
    const auto refused = request_config_of_call("fetch", body, headers);
    ASSERT_FALSE(refused) << failure;
    EXPECT_EQ(refused.error(), failure);
  }
}

}  // namespace
}  // namespace fetch_service
