// What the service sends, and what it refuses before sending anything.
#include "fetch_fixture.h"

namespace fetch_test {
namespace {

using FetchRequestTest = FetchTest;

// The page's headers meet three fates here: Cookie is dropped, Origin is replaced by kOrigin, and
// Authorization and x-tesk-app-id arrive as given. Accept and User-Agent were not given, so their
// values are the service's own defaults.
TEST_F(FetchRequestTest, SendsServiceHeadersAndDropsForbiddenOnes) {
  instruct({{"op", "program"}, {"path", "/echo"}, {"body", "ok"}});
  const auto response = perform(request("GET", platform().url() + "/echo",
                                        {{"Cookie", "stolen=1"}, {"Origin", "https://evil"}, {"Authorization", "Bearer k"},
                                         {"x-tesk-app-id", "tesk-helper"}}));
  ASSERT_TRUE(response) << response.error();
  const auto headers = last_request_headers();
  EXPECT_EQ(headers.at("origin"), kOrigin);
  EXPECT_FALSE(headers.contains("cookie"));
  EXPECT_EQ(headers.at("authorization"), "Bearer k");
  EXPECT_EQ(headers.at("x-tesk-app-id"), "tesk-helper");
  EXPECT_EQ(headers.at("accept"), "*/*");
  EXPECT_TRUE(headers.at("user-agent").starts_with("tesk-helper-fetch/"));
  // A plain GET names no encoding. The Range request in the next test shows the case where the
  // header does go out, as identity.
  EXPECT_FALSE(headers.contains("accept-encoding"));
  EXPECT_FALSE(headers.contains("expect"));
}

TEST_F(FetchRequestTest, BodilessPutSendsZeroLengthAndBodiesArriveWhole) {
  // One program for /put serves the PUT, POST and GET below, so the differences between the
  // recorded requests come from the requests alone.
  instruct({{"op", "program"}, {"path", "/put"}, {"status", 200}});
  ASSERT_TRUE(perform(request("PUT", platform().url() + "/put")));
  auto requests = platform().requests();
  ASSERT_TRUE(requests);
  EXPECT_EQ(requests->back()["method"], "PUT");
  EXPECT_EQ(last_request_headers().at("content-length"), "0");

  // The zero byte and the 255 would expose a body that is cut at a NUL or handled as text. In
  // base64 the bytes 61 00 62 ff are "YQBi/w==", the form in which the mock reports them.
  const Bytes payload = {'a', 0, 'b', 255};
  ASSERT_TRUE(perform(request("POST", platform().url() + "/put", {{"Content-Type", "application/octet-stream"}}, payload)));
  requests = platform().requests();
  EXPECT_EQ(requests->back()["method"], "POST");
  EXPECT_EQ(requests->back()["body_b64"], "YQBi/w==");
  EXPECT_EQ(last_request_headers().at("content-type"), "application/octet-stream");

  // A byte range counts bytes of the body as sent, so a request with Range asks for identity to
  // keep compression from shifting them. The page's own User-Agent replaces the default.
  ASSERT_TRUE(perform(request("GET", platform().url() + "/put", {{"Range", "bytes=0-9"}, {"User-Agent", "mine"}})));
  const auto headers = last_request_headers();
  EXPECT_EQ(headers.at("accept-encoding"), "identity");
  EXPECT_EQ(headers.at("user-agent"), "mine");
}

// Each case must fail in fetch itself, so there is no handle that could be passed to send.
TEST_F(FetchRequestTest, RefusalsBeforeSending) {
  struct Case {
    RequestConfig config;
    std::string error;
  };
  auto danger = request("GET", "https://example.invalid/");
  // The mere presence of danger settings is enough for a refusal, although the URL itself is fine.
  danger.danger = fetch_service::DangerSettings::Given;
  // The method fails because of its space, and the data URL because it has no comma to separate
  // the type from the data.
  const std::vector<Case> cases = {
      {request("GET", "ftp://example.invalid/file"), "scheme ftp not supported"},
      {request("GET", "file:///etc/passwd"), "scheme file not supported"},
      {danger, "dangerous settings used but are not enabled"},
      {request("BAD METHOD", "https://example.invalid/"), "invalid HTTP method: BAD METHOD"},
      {request("GET", "https://example.invalid/", {{"x-a", "line\nbreak"}}), "invalid HTTP header value for header x-a"},
      {request("GET", "data:text/plain"), "failed to process data url"},
  };
  for (const auto& c : cases) {
    const auto rid = core_->fetch(c.config, granted_scopes());
    ASSERT_FALSE(rid) << c.config.url;
    EXPECT_EQ(rid.error(), c.error);
  }
  EXPECT_TRUE(platform().requests()->empty());
}

// These handles are not sent, so the hosts need not exist: the scope is judged when fetch is
// called.
TEST_F(FetchRequestTest, UrlScope) {
  // The grant admits http with or without a port, and any https URL.
  for (const char* url : {"http://localhost/api", "http://192.168.1.20:8080/api", "https://tesk.example/x?y=1"}) {
    EXPECT_TRUE(core_->fetch(request("GET", url), granted_scopes())) << url;
  }
  permissions::CommandScopes https_only;
  https_only.command.allow = {permissions::UrlEntry{"https://**"}};
  const auto refused = core_->fetch(request("GET", "http://localhost:3000/api"), https_only);
  EXPECT_EQ(refused.error(), "url not allowed on the configured scope: http://localhost:3000/api");
  // A global deny entry wins over the command's own allow list, which still admits any https URL
  // here.
  permissions::CommandScopes denied = granted_scopes();
  denied.global.deny = {permissions::UrlEntry{"https://blocked.example/**"}};
  EXPECT_FALSE(core_->fetch(request("GET", "https://blocked.example/a"), denied));
}

TEST_F(FetchRequestTest, ProxiesFromThePageAndFromTheEnvironment) {
  instruct({{"op", "program"}, {"path", "/via-proxy"}, {"body", "proxied"}});
  // A name under .invalid does not resolve, so an answer can come only through the proxy.
  auto config = request("GET", "http://platform.invalid/via-proxy");
  fetch_service::ProxyConfig proxy;
  proxy.all = fetch_service::ProxyTarget{platform().url(), {}, {}, ""};
  config.proxy = proxy;
  auto response = perform(config);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body, "proxied");
  // A client sends a proxy the whole URL as request target. A direct request would have been
  // recorded as /via-proxy.
  EXPECT_EQ(platform().requests()->back()["path"], "http://platform.invalid/via-proxy");

  setenv("http_proxy", platform().url().c_str(), 1);
  response = perform(request("GET", "http://platform.invalid/via-proxy"));
  // The variable goes before the assertion, because a failing ASSERT leaves the test at once and
  // would pass the proxy on to later tests in this process.
  unsetenv("http_proxy");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body, "proxied");
}

TEST_F(FetchRequestTest, DataUrlIsAnsweredWithoutNetwork) {
  // "SGVsbG8=" is base64 for Hello. The head is made up to look like an HTTP answer, with status
  // 200 and the type taken from the URL.
  const auto response = perform(request("GET", "data:text/plain;base64,SGVsbG8="));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->head["status"], 200);
  EXPECT_EQ(response->head["headers"], nlohmann::json::parse(R"([["content-type","text/plain"]])"));
  EXPECT_EQ(response->body, "Hello");
}

TEST_F(FetchRequestTest, UnknownHandlesFail) {
  EXPECT_FALSE(send(999));
  EXPECT_FALSE(read_body(999));
  EXPECT_FALSE(core_->cancel(999));
  EXPECT_FALSE(core_->cancel_body(999));
  // This handle exists, but it stands for a request that was not sent, so cancel_body must look at
  // the kind of handle and not just at its number.
  const auto rid = core_->fetch(request("GET", "data:,x"), granted_scopes());
  ASSERT_TRUE(rid);
  EXPECT_FALSE(core_->cancel_body(*rid)) << "a request handle is no response handle";
}

}  // namespace
}  // namespace fetch_test
