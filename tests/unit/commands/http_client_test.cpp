/*
 * Checks parts of the HTTP client that need no server: the choice of proxy and bypass list, the
 * reason phrase of a status code and the built-in certificates. The proxy function gets its
 * variables through a lookup callback, so the cases run on plain maps and leave the process
 * environment alone. Proxy cases compare the whole settings value, with the proxy first and the
 * bypass list second.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "http_client/ca_bundle.h"
#include "http_client/proxy_settings.h"
#include "http_client/status_reason.h"

namespace {

using http_client::ProxySettings;

// Lower case wins over upper case, and an empty value counts as unset. ALL_PROXY is only a
// fallback: with all_proxy and HTTP_PROXY both set, an http address uses HTTP_PROXY.
TEST(ProxyFromEnvironment, PicksTheVariableOfTheUrlScheme) {
  struct Case {
    const char* url;
    std::map<std::string, std::string> env;
    ProxySettings expected;
  };
  const Case cases[] = {
      {"http://h/x", {}, {"", ""}},
      {"http://h/x", {{"HTTP_PROXY", "http://up:1"}}, {"http://up:1", ""}},
      {"http://h/x", {{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:1"}}, {"http://low:1", ""}},
      {"http://h/x", {{"http_proxy", ""}, {"HTTP_PROXY", "http://up:1"}}, {"http://up:1", ""}},
      {"http://h/x", {{"HTTPS_PROXY", "http://s:1"}}, {"", ""}},
      {"HTTPS://h/x", {{"HTTPS_PROXY", "http://s:1"}, {"HTTP_PROXY", "http://p:1"}}, {"http://s:1", ""}},
      {"https://h/x", {{"https_proxy", "http://s:1"}}, {"http://s:1", ""}},
      {"https://h/x", {{"ALL_PROXY", "socks5://a:1"}}, {"socks5://a:1", ""}},
      {"http://h/x", {{"all_proxy", "socks5://a:1"}, {"HTTP_PROXY", "http://p:1"}}, {"http://p:1", ""}},
      {"http://h/x", {{"NO_PROXY", "h,.local"}, {"no_proxy", ""}}, {"", "h,.local"}},
      {"http://h/x", {{"NO_PROXY", "x"}, {"no_proxy", "y"}}, {"", "y"}},
  };
  for (const Case& c : cases) {
    // Behaves like getenv: null for a missing name, otherwise a pointer that stays valid because
    // the map outlives the call.
    const auto lookup = [&](const char* name) -> const char* {
      const auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(http_client::proxy_from_environment(c.url, lookup), c.expected) << c.url;
  }
}

TEST(CanonicalReason, KnowsRegisteredCodesOnly) {
  EXPECT_EQ(http_client::canonical_reason(404), "Not Found");
  EXPECT_EQ(http_client::canonical_reason(401), "Unauthorized");
  EXPECT_EQ(http_client::canonical_reason(308), "Permanent Redirect");
  EXPECT_EQ(http_client::canonical_reason(599), std::nullopt);
  EXPECT_EQ(http_client::canonical_reason(0), std::nullopt);
}

TEST(BuiltinCaBundle, HoldsPemCertificates) {
  const auto bundle = http_client::builtin_ca_bundle();
  EXPECT_GT(bundle.size(), 10'000u);
  EXPECT_NE(bundle.find("-----BEGIN CERTIFICATE-----"), std::string_view::npos);
  // The terminating NUL of an embedded text must not be counted as part of the bundle.
  EXPECT_NE(bundle.back(), '\0');
}

}  // namespace
