/*
 * Checks the content security policy as text: parsing and rewriting it, adding sources, and
 * fitting it to a served page with a frame source and the bulk lane's address.
 */
#include "webview_framework/content_security_policy.h"

#include <gtest/gtest.h>

namespace {

TEST(ContentSecurityPolicy, ParsesAndWritesDirectivesInOrder) {
  auto policy = framework::ContentSecurityPolicy::parse(" default-src 'self' ;style-src 'self' 'unsafe-inline';; ");
  EXPECT_EQ(policy.to_string(), "default-src 'self'; style-src 'self' 'unsafe-inline'");
  // A source already listed is not repeated, while a missing directive is appended at the end.
  policy.add_source("style-src", "'self'");
  policy.add_source("script-src", "'self'");
  EXPECT_EQ(policy.to_string(), "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'");
}

TEST(ContentSecurityPolicy, PageWithoutHashesOrNoncesKeepsThePolicy) {
  std::string html = "<p>plain</p>";
  EXPECT_EQ(framework::policy_for_page("default-src 'self'", html, {}, ""), "default-src 'self'");
  EXPECT_EQ(html, "<p>plain</p>");
}

TEST(ContentSecurityPolicy, TheBulkLaneIsAddedToConnectSrcWithoutNarrowingIt) {
  struct Case {
    const char* configured;
    const char* served;
  };
  // Browsers fall back to default-src when connect-src is absent. A new connect-src ends that
  // fallback, so it must start with the default's sources, or the lane would become the only place
  // the page may connect to.
  const Case cases[] = {
      {"default-src 'self'", "default-src 'self' frame:; connect-src 'self' frame: http://127.0.0.1:9"},
      {"default-src 'self'; connect-src https://api.example",
       "default-src 'self' frame:; connect-src https://api.example http://127.0.0.1:9"},
      // Without either directive connections are not restricted, and nothing is added.
      {"style-src 'self'", "style-src 'self'"},
  };
  for (const auto& c : cases) {
    std::string html = "<p>plain</p>";
    // The expected texts name the frame source just where the case has a default-src.
    const std::string frame = std::string(c.configured).starts_with("default-src") ? "frame:" : "";
    EXPECT_EQ(framework::policy_for_page(c.configured, html, {}, frame, "http://127.0.0.1:9"), c.served) << c.configured;
  }
}

}  // namespace
