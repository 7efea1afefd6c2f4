#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace permissions {

enum class LetterCase { Sensitive, IgnoreAscii };
// Whether "*", "?" and classes stop at "/" (paths) or cross it (URLs, labels).
enum class Separator { Literal, Ordinary };
// Whether a component that begins with "." needs a literal "." in the pattern.
enum class LeadingDot { MustBeLiteral, Ordinary };

struct GlobOptions {
  LetterCase letter_case;
  Separator separator;
  LeadingDot leading_dot;
};

// Paths compare case-sensitively, as Linux file systems name files: ignoring case would let a scope
// over ~/Documents reach a sibling such as ~/documents. On a case-insensitive mount this only refuses
// other spellings of an allowed folder; it never admits another one.
inline constexpr GlobOptions kPathGlob{LetterCase::Sensitive, Separator::Literal, LeadingDot::MustBeLiteral};
inline constexpr GlobOptions kUrlGlob{LetterCase::Sensitive, Separator::Ordinary, LeadingDot::Ordinary};
inline constexpr GlobOptions kLabelGlob = kUrlGlob;

// Shell-style glob: "?", "[...]" (with "!" or "^" negation and ranges), "*", and "**" as a whole
// path component for any number of components. There is no backslash escape: escape() puts
// pattern characters in classes, so backslashes in file names stay ordinary characters.
class GlobPattern {
 public:
  // Fails with the reason only; callers add "invalid glob pattern: ".
  static std::expected<GlobPattern, std::string> compile(std::string_view text);

  bool matches(std::string_view text, GlobOptions options) const;

  // A pattern that matches exactly `literal`.
  static std::string escape(std::string_view literal);

 private:
  struct Range {
    char first;
    char last;
  };
  struct Token {
    enum class Kind { Literal, AnyChar, Class, AnyRun, RecursiveDirectories, RecursiveRest };
    Kind kind = Kind::Literal;
    char literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
  };

  std::vector<Token> tokens_;
};

}  // namespace permissions
