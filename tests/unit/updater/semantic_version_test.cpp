/*
 * Runs tables of texts through the version parser, the version order and the RFC 3339 reader and
 * writer. Accepted texts are compared or written back; refused ones must give an error instead of
 * a value.
 */
#include "services/updater/semantic_version.h"

#include <gtest/gtest.h>

#include "services/updater/rfc3339.h"

namespace updater {
namespace {

// Numeric parts compare as numbers, so beta.2 is below beta.11, where comparing text would say the
// opposite. Build metadata only breaks ties: 2.0.0+1 is above 2.0.0, yet 2.0.0-beta+9 stays below
// it.
TEST(SemanticVersion, OrdersAsSemanticVersioningWithBuildMetadataLast) {
  // Each row: lower, higher.
  const std::pair<const char*, const char*> ordered[] = {
      {"2.0.0", "2.0.1"},
      {"2.0.0", "2.1.0"},
      {"2.9.9", "10.0.0"},
      {"2.0.0-beta", "2.0.0"},
      {"2.0.0-alpha", "2.0.0-alpha.1"},
      {"2.0.0-alpha.1", "2.0.0-alpha.beta"},
      {"2.0.0-beta.2", "2.0.0-beta.11"},
      {"2.0.0-rc.1", "2.0.0"},
      {"2.0.0", "2.0.0+1"},
      {"2.0.0+1", "2.0.0+2"},
      {"2.0.0-beta+9", "2.0.0"},
  };
  for (const auto& [lower, higher] : ordered) {
    const auto low = parse_semantic_version(lower);
    const auto high = parse_semantic_version(higher);
    ASSERT_TRUE(low && high) << lower << " / " << higher;
    // Only the sign counts, and both directions are checked so that swapping the arguments must
    // flip it.
    EXPECT_TRUE(compare_versions(*low, *high) < 0) << lower << " < " << higher;
    EXPECT_TRUE(compare_versions(*high, *low) > 0) << higher << " > " << lower;
  }
  const auto same = parse_semantic_version("2.0.0-rc.1+build.5");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->text(), "2.0.0-rc.1+build.5");
  EXPECT_TRUE(compare_versions(*same, *same) == 0);
}

TEST(SemanticVersion, RefusesWhatIsNotASemanticVersion) {
  // Among these are leading zeros (02.0.0 and the pre-release 01), empty identifiers, and a major
  // number of twenty nines, which does not fit in 64 bits.
  for (const char* text : {"", "2", "2.0", "2.0.0.0", "02.0.0", "2.0.x", "2.0.0-", "2.0.0-01", "2.0.0+", "2.0.0-a..b",
                           "v2.0.0", " 2.0.0", "2.0.0-beta_1", "99999999999999999999.0.0"}) {
    const auto parsed = parse_semantic_version(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().starts_with("invalid semantic version `" + std::string(text) + "`: ")) << parsed.error();
  }
}

TEST(Rfc3339, ReadsDateTimesAndWritesThemBackInTheirOffset) {
  // Writing normalises: t and z become capitals, the fraction .120 loses its last zero, and the
  // offset -00:00 turns into Z. Other offsets are kept, not converted to UTC, and second 60 is
  // accepted.
  const std::pair<const char*, const char*> cases[] = {
      {"2026-12-01T10:00:00Z", "2026-12-01T10:00:00Z"},
      {"2026-12-01t10:00:00z", "2026-12-01T10:00:00Z"},
      {"2026-12-01T10:00:00.120Z", "2026-12-01T10:00:00.12Z"},
      {"2026-12-01T10:00:00+02:00", "2026-12-01T10:00:00+02:00"},
      {"2026-12-01T10:00:00-00:00", "2026-12-01T10:00:00Z"},
      {"2024-02-29T23:59:60-05:30", "2024-02-29T23:59:60-05:30"},
  };
  for (const auto& [text, written] : cases) {
    const auto parsed = parse_rfc3339(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(format_rfc3339(*parsed), written);
  }
  // 2025 is no leap year, so its 29 February is refused, as are a missing offset, a one-digit
  // offset hour and a dot without digits.
  for (const char* text : {"soon", "2026-12-01", "2026-12-01 10:00:00Z", "2026-12-01T10:00:00", "2025-02-29T10:00:00Z",
                           "2026-13-01T10:00:00Z", "2026-12-01T24:00:00Z", "2026-12-01T10:00:00+2:00",
                           "2026-12-01T10:00:00.Z"})
    EXPECT_FALSE(parse_rfc3339(text)) << text;
}

}  // namespace
}  // namespace updater
