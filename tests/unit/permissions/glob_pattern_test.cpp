/*
 * Checks a glob matcher through tables of pattern, text, options and expected result. Each row is
 * compiled first and then matched, so a pattern that fails to compile is reported apart from a
 * wrong match. The same matcher serves paths, URLs and window labels, and the options passed to
 * the match, not to the compile step, select the rules. Separate tests cover patterns that must
 * not compile and the escaping of literal text.
 */
#include "webview_framework/permissions/glob_pattern.h"

#include <gtest/gtest.h>

namespace permissions {
namespace {

// One row of a table; the last field is the expected result of the match, not of compiling.
struct GlobCase {
  const char* pattern;
  const char* text;
  GlobOptions options;
  bool matches;
};

class GlobMatching : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatching, MatchesAsExpected) {
  const auto& [pattern_text, text, options, matches] = GetParam();
  const auto pattern = GlobPattern::compile(pattern_text);
  // Stops here on a compile error, because the next line dereferences the pattern.
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  EXPECT_EQ(pattern->matches(text, options), matches) << pattern_text << " vs " << text;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, GlobMatching,
    testing::Values(
        // "**" takes whole visible components, never the base itself.
        GlobCase{"/d/**", "/d/a", kPathGlob, true}, GlobCase{"/d/**", "/d/a/b/c.txt", kPathGlob, true},
        GlobCase{"/d/**", "/d", kPathGlob, false}, GlobCase{"/d/**", "/d/.hidden", kPathGlob, false},
        GlobCase{"/d/**", "/d/.git/config", kPathGlob, false}, GlobCase{"/d/**", "/d/a/../b", kPathGlob, false},
        GlobCase{"/d/**", "/d/..", kPathGlob, false},
        // A literal leading dot lets only the last component be hidden.
        GlobCase{"/d/**/.*", "/d/.lock", kPathGlob, true}, GlobCase{"/d/**/.*", "/d/a/b/.lock", kPathGlob, true},
        GlobCase{"/d/**/.*", "/d/.a/.lock", kPathGlob, false},
        GlobCase{"/d/**/.~lock.*#", "/d/x/.~lock.report.docx#", kPathGlob, true},
        GlobCase{"/d/**/.~lock.*#", "/d/x/.~lock.report.docx", kPathGlob, false},
        // "*", "?" and classes stay inside one component.
        GlobCase{"/d/*", "/d/a", kPathGlob, true}, GlobCase{"/d/*", "/d/a/b", kPathGlob, false},
        GlobCase{"/d/*", "/d/.a", kPathGlob, false}, GlobCase{"/d/a?c", "/d/abc", kPathGlob, true},
        GlobCase{"/d/a?c", "/d/a/c", kPathGlob, false}, GlobCase{"/d/[a-c]x", "/d/bx", kPathGlob, true},
        GlobCase{"/d/[!a-c]x", "/d/bx", kPathGlob, false}, GlobCase{"/d/?x", "/d/.x", kPathGlob, false},
        // Paths compare in their own case, literal parts and classes alike.
        GlobCase{"/Home/Docs/**", "/home/DOCS/File.TXT", kPathGlob, false},
        GlobCase{"/Home/Docs/**", "/Home/Docs/File.TXT", kPathGlob, true},
        GlobCase{"/d/[A-C]x", "/d/bx", kPathGlob, false}, GlobCase{"/d/Ä", "/d/ä", kPathGlob, false},
        // Escaped pattern characters are literal.
        GlobCase{"/d/[[]old[]]/[*]", "/d/[old]/*", kPathGlob, true},
        GlobCase{"/d/[[]old[]]/[*]", "/d/o/x", kPathGlob, false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(UrlsAndLabels, GlobMatching,
                         testing::Values(GlobCase{"https://*", "https://host/a/b?c=d", kUrlGlob, true},
                                         GlobCase{"mailto:*", "mailto:someone@example.com", kUrlGlob, true},
                                         GlobCase{"https://*", "HTTPS://host", kUrlGlob, false},
                                         GlobCase{"http://*", "file:///etc/passwd", kUrlGlob, false},
                                         GlobCase{"main", "main", kLabelGlob, true},
                                         GlobCase{"main", "Main", kLabelGlob, false},
                                         GlobCase{"main", "main2", kLabelGlob, false}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(GlobPattern, RefusesMalformedPatterns) {
  for (const char* text : {"/d/a**", "/d/**b/c", "/d/***", "/d/[abc", "/d/[z-a]"}) {
    EXPECT_FALSE(GlobPattern::compile(text).has_value()) << text;
  }
}

TEST(GlobPattern, EscapeRoundTrips) {
  const std::string literal = "/home/a [b] *c? \\d";
  const auto pattern = GlobPattern::compile(GlobPattern::escape(literal));
  ASSERT_TRUE(pattern.has_value());
  EXPECT_TRUE(pattern->matches(literal, kPathGlob));
  // This text would match if "[b]" had stayed a class, since that class takes a bare "b". The
  // refusal shows that the brackets were escaped.
  EXPECT_FALSE(pattern->matches("/home/a b *c? \\d", kPathGlob));
}

}  // namespace
}  // namespace permissions
