/*
 * Checks that url_text rewrites a link as a browser's URL parser would, or gives nothing for text
 * that is no absolute URL, and that scheme_of returns the part before the colon. One table feeds a
 * parameterized test, with a null expectation marking the refused inputs.
 */
#include "services/deep_link/url_text.h"

#include <gtest/gtest.h>

namespace {

// The same character may be kept in one part of a URL and escaped in another: braces stay in a
// query but become %7B and %7D in a path, and a backquote stays in a query but becomes %60 in a
// fragment. A space is escaped in the user part yet refused in the host.
struct UrlCase {
  const char* input;
  const char* expected;  // nullptr: not a URL
};

// Names the case by its input, escaped, in test output and test names.
void PrintTo(const UrlCase& link, std::ostream* out) { *out << ::testing::PrintToString(std::string(link.input)); }

// Expected texts are what a browser's URL parser writes for the same input.
const UrlCase kCases[] = {
    {"RARIRAVIVO://open?id=7&host=h", "rariravivo://open?id=7&host=h"},
    {"rariravivo://open?id=a b&host=h", "rariravivo://open?id=a%20b&host=h"},
    {"rariravivo://open?address=Straße 5&id=1", "rariravivo://open?address=Stra%C3%9Fe%205&id=1"},
    {"rariravivo://open?id=%2F&x=%zz&y=%C3%A4", "rariravivo://open?id=%2F&x=%zz&y=%C3%A4"},
    {"rariravivo://open?id=&host=&coll=", "rariravivo://open?id=&host=&coll="},
    {"rariravivo://open?q=a+b", "rariravivo://open?q=a+b"},
    {"rariravivo://open?x=\"<a>\"", "rariravivo://open?x=%22%3Ca%3E%22"},
    {"rariravivo://open?x='|`{}^", "rariravivo://open?x='|`{}^"},
    {"  rariravivo://open?id=1\n", "rariravivo://open?id=1"},
    {"rariravivo://op\ten?id=1", "rariravivo://open?id=1"},
    {"rariravivo://open?id=\x01", "rariravivo://open?id="},
    {"rariravivo://open?id=1#a b`\"", "rariravivo://open?id=1#a%20b%60%22"},
    {"rariravivo://open/a/../b/./c", "rariravivo://open/b/c"},
    {"rariravivo://open/{x}", "rariravivo://open/%7Bx%7D"},
    {"rariravivo:open?id=1", "rariravivo:open?id=1"},
    {"rariravivo:a/../b", "rariravivo:a/../b"},
    {"rariravivo://OPEN?id=1", "rariravivo://OPEN?id=1"},
    {"rariravivo://h:8080/x", "rariravivo://h:8080/x"},
    {"rariravivo://user:pa ss@h/", "rariravivo://user:pa%20ss@h/"},
    {"rariravivo://hä/", "rariravivo://h%C3%A4/"},
    {"rariravivo:///x", "rariravivo:///x"},
    {"not a url", nullptr},
    {"", nullptr},
    {"/relative/path", nullptr},
    {"://nothing", nullptr},
    {"rariravivo://ho st/?a", nullptr},
    {"rariravivo://a<b/", nullptr},
    {"rariravivo://h:99999/", nullptr},
};

class UrlTextTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlTextTest, WritesTheLinkAsABrowserDoes) {
  const auto& [input, expected] = GetParam();
  const auto text = deep_link::url_text(input);
  if (!expected) {
    // The streamed part is evaluated only when the expectation fails, which is when text holds a
    // value to read.
    EXPECT_FALSE(text) << *text;
  } else {
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Links, UrlTextTest, ::testing::ValuesIn(kCases));

TEST(UrlTextTest, SchemeIsTheTextBeforeTheFirstColon) {
  EXPECT_EQ(deep_link::scheme_of("rariravivo://open?id=1:2"), "rariravivo");
}

}  // namespace
