/*
 * Runs pattern and URL pairs through UrlPattern::parse and matches, and checks that unreadable
 * patterns are refused while parsing. Each table row becomes a test of its own, so one wrong row
 * fails without hiding the others. A row that expects no match still needs a pattern that parses;
 * refused patterns belong in the separate test at the end.
 */
#include "webview_framework/permissions/url_pattern.h"

#include <gtest/gtest.h>

namespace permissions {
namespace {

struct UrlCase {
  const char* pattern;
  const char* url;
  bool matches;
};

class UrlPatternMatching : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlPatternMatching, MatchesAsExpected) {
  const auto pattern = UrlPattern::parse(GetParam().pattern);
  // Stops the row here on a parse error, because the next line dereferences the result.
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  EXPECT_EQ(pattern->matches(GetParam().url), GetParam().matches) << GetParam().pattern << " vs " << GetParam().url;
}

// The generated names are Case0, Case1 and so on, by position in the table, since gtest names may
// not hold the punctuation of a pattern. Inserting a row therefore renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlPatternMatching,
    testing::Values(UrlCase{"https://**", "https://app.tesk.example/api/attachment/7/edit", true},
                    UrlCase{"https://**", "https://user:pw@host:8443/a?b=c#d", true},
                    UrlCase{"https://**", "http://host/", false}, UrlCase{"https://**", "ftp://host/", false},
                    UrlCase{"http://*:**", "http://localhost/api/helper/ping", true},
                    UrlCase{"http://*:**", "http://192.168.1.20:8080/api", true},
                    UrlCase{"http://*:**", "http://10.0.0.1:80/", true}, UrlCase{"http://*:**", "https://host/", false},
                    UrlCase{"http://*:**", "not a url", false}, UrlCase{"http://*:**", "/relative/path", false},
                    // Literal parts: default ports vanish, hosts ignore case, the path must match whole.
                    UrlCase{"https://api.example.com/v1/*", "https://API.example.com:443/v1/items?x=1", true},
                    UrlCase{"https://api.example.com/v1/*", "https://api.example.com/v2/items", false},
                    UrlCase{"https://api.example.com/v1/*", "https://api.example.com.evil/v1/items", false},
                    UrlCase{"https://api.example.com:8443", "https://api.example.com/", false},
                    UrlCase{"https://*.example.com", "https://a.example.com/x", true},
                    UrlCase{"https://*.example.com", "https://example.org/x", false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(UrlPattern, RefusesWhatItCannotRead) {
  // The first two texts name no scheme; the others use a named part, a regular-expression group
  // and a brace choice.
  for (const char* text : {"**", "/path/*", "https://:name.example.com", "https://host/(\\d+)", "https://{a,b}"}) {
    EXPECT_FALSE(UrlPattern::parse(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace permissions
