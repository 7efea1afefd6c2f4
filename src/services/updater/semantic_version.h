#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// A semantic version: major.minor.patch, then an optional pre-release and build metadata.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  std::string text() const;
};

// Strict parse: numbers without leading zeros, identifiers of [0-9A-Za-z-], nothing around it.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// Precedence as semantic versioning defines it, with build metadata as a last tie-break so a
// rebuilt release (2.0.0+1) counts as newer than the one it rebuilds.
std::strong_ordering compare_versions(const SemanticVersion& left, const SemanticVersion& right);

}  // namespace updater
