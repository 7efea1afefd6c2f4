#include "webview_framework/content_security_policy.h"

#include <gtest/gtest.h>

namespace {

TEST(ContentSecurityPolicy, ParsesAndWritesDirectivesInOrder) {
  auto policy = framework::ContentSecurityPolicy::parse(" default-src 'self' ;style-src 'self' 'unsafe-inline';; ");
  EXPECT_EQ(policy.to_string(), "default-src 'self'; style-src 'self' 'unsafe-inline'");
  policy.add_source("style-src", "'self'");
  policy.add_source("script-src", "'self'");
  EXPECT_EQ(policy.to_string(), "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'");
}

TEST(ContentSecurityPolicy, PageWithoutHashesOrNoncesKeepsThePolicy) {
  std::string html = "<p>plain</p>";
  EXPECT_EQ(framework::policy_for_page("default-src 'self'", html, {}, ""), "default-src 'self'");
  EXPECT_EQ(html, "<p>plain</p>");
}

}  // namespace
