/*
 * Checks the rules that turn a page's headers into the header lines of a request. Methods, names
 * and values are judged one by one, then kept_headers filters a whole list, and
 * request_header_lines joins what is left with the service's own lines. The expected lists are
 * compared whole, so the order of headers and repeated names count as well. These are plain
 * function calls without a server or shared state.
 */
#include <gtest/gtest.h>

#include "services/fetch/header_rules.h"

namespace fetch_service {
namespace {

TEST(HeaderRulesTest, MethodsNamesAndValues) {
  for (const char* method : {"GET", "PUT", "POST", "PATCH", "PROPFIND", "x-custom"}) EXPECT_TRUE(is_valid_method(method)) << method;
  // Spaces, line ends, brackets and bytes beyond ASCII are refused, since a method must be a
  // single token. Lower case is fine, as x-custom shows.
  for (const char* method : {"", "GE T", "GET\r\n", "G(ET", "PÜT"}) EXPECT_FALSE(is_valid_method(method)) << method;

  for (const char* name : {"Authorization", "x-tesk-app-id", "Content-Type", "a!#$%&'*+-.^_`|~"}) EXPECT_TRUE(is_valid_header_name(name)) << name;
  for (const char* name : {"", "Bad Name", "Bad:Name", "Bad\nName", "Ä"}) EXPECT_FALSE(is_valid_header_name(name)) << name;

  // Values are looser than names: empty text, tabs and bytes beyond ASCII pass, while the other
  // control characters below fail.
  for (std::string value : {"", "Bearer abc", "tab\there", "ümlaut", "~!@#"}) EXPECT_TRUE(is_valid_header_value(value)) << value;
  // The NUL case gives its length of 5, because a string built from the bare literal would end
  // before the NUL.
  for (std::string value : std::vector<std::string>{"a\r\nInjected: 1", "new\nline", std::string("nul\0x", 5), "del\x7f", "bell\a"}) {
    EXPECT_FALSE(is_valid_header_value(value)) << value;
  }
}

// Forbidden names match in any case, as ORIGIN and te show. Both x-first entries stay, since
// repeated headers are not merged.
TEST(HeaderRulesTest, ForbiddenHeadersAreDroppedSilentlyAndOthersKeptInOrder) {
  const std::vector<HeaderPair> given = {
      {"Cookie", "a=b"},      {"x-first", "1"},      {"ORIGIN", "evil"},   {"Host", "h"},
      {"Proxy-Authorization", "p"}, {"sec-fetch-mode", "cors"}, {"Accept-Encoding", "gzip"}, {"Content-Length", "9"},
      {"Referer", "r"},       {"DNT", "1"},          {"te", "trailers"},   {"Set-Cookie", "x"},
      {"x-first", "2"},       {"Authorization", "Bearer k"}};
  const auto kept = kept_headers(given);
  ASSERT_TRUE(kept) << kept.error();
  const std::vector<HeaderPair> expected = {{"x-first", "1"}, {"x-first", "2"}, {"Authorization", "Bearer k"}};
  EXPECT_EQ(*kept, expected);
}

TEST(HeaderRulesTest, InvalidNameOrValueFailsAndForbiddenValuesAreNotChecked) {
  EXPECT_EQ(kept_headers({{"bad name", "v"}}).error(), "invalid HTTP header name: bad name");
  EXPECT_EQ(kept_headers({{"x-a", "v\r\nx-b: 1"}}).error(), "invalid HTTP header value for header x-a");
  EXPECT_TRUE(kept_headers({{"Cookie", "bad\nvalue"}}));  // dropped before its value matters
}

// The lines use libcurl's notation: a name with a bare colon, such as "Expect:", removes that
// header, and "x-empty;" sends one with an empty value. The default User-Agent and the removal of
// Content-Type give way when the page supplies its own, whatever its case.
TEST(HeaderRulesTest, ServiceHeadersComeFirst) {
  struct Case {
    const char* method;
    HasBody body;
    std::vector<HeaderPair> kept;
    std::vector<std::string> lines;
  };
  const std::string ua = "User-Agent: " + std::string(kDefaultUserAgent);
  const std::vector<Case> cases = {
      {"PUT", HasBody::No, {}, {"Content-Length: 0", ua, "Origin: o", "Content-Type:", "Expect:"}},
      {"POST", HasBody::No, {}, {"Content-Length: 0", ua, "Origin: o", "Content-Type:", "Expect:"}},
      {"PUT", HasBody::Yes, {{"Content-Type", "x/y"}}, {ua, "Origin: o", "Content-Type: x/y", "Expect:"}},
      {"GET", HasBody::No, {{"Range", "bytes=0-1"}}, {"Accept-Encoding: identity", ua, "Origin: o", "Range: bytes=0-1", "Content-Type:", "Expect:"}},
      {"GET", HasBody::No, {{"user-agent", "mine"}, {"x-empty", ""}}, {"Origin: o", "user-agent: mine", "x-empty;", "Content-Type:", "Expect:"}},
  };
  for (const auto& c : cases) EXPECT_EQ(request_header_lines(c.method, c.body, c.kept, "o"), c.lines) << c.method;
}

}  // namespace
}  // namespace fetch_service
