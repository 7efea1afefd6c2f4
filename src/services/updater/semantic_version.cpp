/*
 * Parses, prints and orders semantic versions. Parsing cuts the text at its separators into views,
 * checks each piece and copies the pieces into a SemanticVersion, with the first problem returned
 * as an error that quotes the whole input. Pre-release and build identifiers stay text, so they
 * are classed as numeric or not again when two versions are compared. Comparison goes from the
 * three numbers to the pre-release and then the build.
 */
#include "semantic_version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace updater {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Keeps empty parts: `1..2` gives `1`, an empty part and `2`, and an empty text gives one empty
// part. The checks on each part rely on this to refuse doubled or trailing separators. The views
// point into the caller's text.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::expected<std::uint64_t, std::string> number(std::string_view part, std::string_view name) {
  if (!is_digits(part)) return std::unexpected("the " + std::string(name) + " version is not a number");
  if (part.size() > 1 && part.front() == '0')
    return std::unexpected("the " + std::string(name) + " version has a leading zero");
  std::uint64_t value = 0;
  // The part holds only digits here, so what can still fail is the range: a value above
  // 18446744073709551615 does not fit 64 bits.
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size())
    return std::unexpected("the " + std::string(name) + " version is too large");
  return value;
}

// The flag is set for the pre-release and clear for build metadata, so `1.0.0-01` is refused while
// `1.0.0+01` is accepted.
std::expected<std::vector<std::string>, std::string> identifiers(std::string_view text, std::string_view name,
                                                                 bool numbers_without_leading_zero) {
  std::vector<std::string> result;
  for (const auto part : split(text, '.')) {
    if (!is_identifier(part)) return std::unexpected("empty or invalid " + std::string(name) + " identifier");
    if (numbers_without_leading_zero && is_digits(part) && part.size() > 1 && part.front() == '0')
      return std::unexpected("numeric " + std::string(name) + " identifier has a leading zero");
    result.emplace_back(part);
  }
  return result;
}

// Two numeric identifiers compare by value, two others by their characters, and a numeric one
// sorts before one with a letter or hyphen, so 99 comes before `alpha`.
std::strong_ordering compare_identifier(const std::string& left, const std::string& right) {
  const bool left_numeric = is_digits(left);
  const bool right_numeric = is_digits(right);
  if (left_numeric && right_numeric) {
    // Compare as numbers of any length: fewer digits is smaller, then digit by digit.
    const auto trimmed = [](const std::string& s) { return std::string_view(s).substr(std::min(s.find_first_not_of('0'), s.size())); };
    // With 10 and 9 the lengths 2 and 1 decide, where plain text order would put 10 first. Build
    // identifiers may carry leading zeros, so 007 and 7 come out equal; a text of zeros only is
    // trimmed to nothing.
    const auto l = trimmed(left), r = trimmed(right);
    if (l.size() != r.size()) return l.size() <=> r.size();
    return l <=> r;
  }
  if (left_numeric != right_numeric) return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return left <=> right;
}

// The first differing pair decides. When one list is the start of the other, the longer one is
// greater: `alpha` comes before `alpha.1`.
std::strong_ordering compare_identifiers(const std::vector<std::string>& left, const std::vector<std::string>& right) {
  for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i)
    if (const auto order = compare_identifier(left[i], right[i]); order != 0) return order;
  return left.size() <=> right.size();
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ".") + part;
  return text;
}

}  // namespace

std::string SemanticVersion::text() const {
  std::string result = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) result += "-" + joined(pre_release);
  if (!build.empty()) result += "+" + joined(build);
  return result;
}

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  const auto fail = [text](const std::string& reason) {
    return std::unexpected("invalid semantic version `" + std::string(text) + "`: " + reason);
  };
  std::string_view core = text;
  std::string_view build_text, pre_text;
  // The flags tell an absent part from an empty one: `1.0.0-` has a pre-release with no text and
  // must fail, while `1.0.0` simply has none.
  bool has_build = false, has_pre = false;
  // The build is cut off before the hyphen is looked for, because build metadata may contain
  // hyphens itself: in `1.0.0+a-b` there is no pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build_text = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  // Only the first hyphen separates, so `1.0.0-rc-1` has the single pre-release identifier `rc-1`.
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre_text = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  const auto numbers = split(core, '.');
  if (numbers.size() != 3) return fail("expected major.minor.patch");
  SemanticVersion version;
  const std::pair<std::uint64_t*, const char*> fields[] = {
      {&version.major, "major"}, {&version.minor, "minor"}, {&version.patch, "patch"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto value = number(numbers[i], fields[i].second);
    if (!value) return fail(value.error());
    *fields[i].first = *value;
  }
  if (has_pre) {
    auto pre = identifiers(pre_text, "pre-release", true);
    if (!pre) return fail(pre.error());
    version.pre_release = std::move(*pre);
  }
  if (has_build) {
    auto build = identifiers(build_text, "build metadata", false);
    if (!build) return fail(build.error());
    version.build = std::move(*build);
  }
  return version;
}

std::strong_ordering compare_versions(const SemanticVersion& left, const SemanticVersion& right) {
  if (const auto order = std::tie(left.major, left.minor, left.patch) <=> std::tie(right.major, right.minor, right.patch);
      order != 0)
    return order;
  // A pre-release comes before its release.
  if (left.pre_release.empty() != right.pre_release.empty())
    return left.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (const auto order = compare_identifiers(left.pre_release, right.pre_release); order != 0) return order;
  // An empty build list is the shorter one, so 2.0.0 sorts before 2.0.0+1.
  return compare_identifiers(left.build, right.build);
}

}  // namespace updater
