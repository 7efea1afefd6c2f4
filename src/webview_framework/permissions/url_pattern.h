#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace permissions {

// A URL pattern in the manner of the WHATWG URL Pattern standard, for the fetch scopes: each of
// the eight URL components is matched separately, "*" standing for any text (empty included).
// Named groups, regular-expression groups and modifiers are not supported and are refused.
class UrlPattern {
 public:
  // Parses a constructor string such as "https://**" or "http://*:**". Parts the text leaves out
  // match anything, as do an empty search or hash and an absent, empty or "/" pathname.
  static std::expected<UrlPattern, std::string> parse(std::string_view text);

  // False also when `url` does not parse as an absolute URL.
  bool matches(std::string_view url) const;

 private:
  struct Part {
    bool wildcard = false;
    std::string literal;
  };
  using Component = std::vector<Part>;
  enum Index { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash, Count };

  std::array<Component, Count> components_;
};

}  // namespace permissions
