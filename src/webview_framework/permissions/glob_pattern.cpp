/*
 * Compiles a glob into a list of tokens and matches whole texts against it by a recursive search
 * that remembers its results. Malformed patterns are refused in compile, so matches has no error
 * to report beyond false. A literal, a single wildcard or a class takes one char, while the run
 * and recursive tokens may try several stopping points. The separator and dot options restrict
 * wildcards and classes but not literals, so a pattern can still name a "/" or a leading dot
 * outright.
 */
#include "glob_pattern.h"

#include <cstdint>

namespace permissions {

namespace {

template <class Token, class Kind>
Token token_of(Kind kind, char literal = 0) {
  Token token;
  token.kind = kind;
  token.literal = literal;
  return token;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view text) {
  GlobPattern pattern;
  auto& tokens = pattern.tokens_;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '?') {
      tokens.push_back(token_of<Token>(Token::Kind::AnyChar));
    } else if (c == '*') {
      if (i + 1 < text.size() && text[i + 1] == '*') {
        const bool starts_component = i == 0 || text[i - 1] == '/';
        const std::size_t after = i + 2;
        if (!starts_component || (after < text.size() && text[after] != '/')) {
          return std::unexpected("recursive wildcards must form a single path component");
        }
        if (after < text.size()) {
          tokens.push_back(token_of<Token>(Token::Kind::RecursiveDirectories));
          i = after;  // The "/" belongs to the token.
        } else {
          tokens.push_back(token_of<Token>(Token::Kind::RecursiveRest));
          i = after - 1;
        }
      } else {
        tokens.push_back(token_of<Token>(Token::Kind::AnyRun));
      }
    } else if (c == '[') {
      auto token = token_of<Token>(Token::Kind::Class);
      std::size_t j = i + 1;
      if (j < text.size() && (text[j] == '!' || text[j] == '^')) {
        token.negated = true;
        ++j;
      }
      bool closed = false;
      for (bool first = true; j < text.size(); first = false) {
        // A "]" directly after "[" or "[!" is a member, not the end: "[]]" matches "]", and "[]"
        // is unclosed. The entries that escape makes for brackets rely on this.
        if (text[j] == ']' && !first) {
          closed = true;
          break;
        }
        // "[a-c]" becomes one range and moves j by three. In "[a-]" the "-" stands before the
        // closing bracket, so "a" and "-" are stored as two single members.
        if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
          if (text[j] > text[j + 2]) return std::unexpected("invalid range in character class");
          token.ranges.push_back({text[j], text[j + 2]});
          j += 3;
        } else {
          token.ranges.push_back({text[j], text[j]});
          ++j;
        }
      }
      if (!closed) return std::unexpected("unclosed character class");
      tokens.push_back(std::move(token));
      i = j;
    } else {
      tokens.push_back(token_of<Token>(Token::Kind::Literal, c));
    }
  }
  return pattern;
}

std::string GlobPattern::escape(std::string_view literal) {
  std::string escaped;
  escaped.reserve(literal.size());
  for (const char c : literal) {
    // A class of one member stands for the character itself, so "a*" becomes "a[*]" and compiles
    // to two tokens that match just that text.
    if (c == '*' || c == '?' || c == '[' || c == ']') {
      escaped += '[';
      escaped += c;
      escaped += ']';
    } else {
      escaped += c;
    }
  }
  return escaped;
}

bool GlobPattern::matches(std::string_view text, GlobOptions options) const {
  // Far beyond any real path or link; keeps the decision table small whatever the page sends.
  constexpr std::size_t kLongestText = 64 * 1024;
  if (text.size() > kLongestText) return false;
  const bool literal_separator = options.separator == Separator::Literal;
  const bool dot_rule = options.leading_dot == LeadingDot::MustBeLiteral;
  const bool ignore_case = options.letter_case == LetterCase::IgnoreAscii;
  // The end of the text and the end of the tokens are states too, hence one extra column and one
  // extra row: 3 tokens and 5 chars need 4 * 6 = 24 cells.
  const std::size_t columns = text.size() + 1;
  // 0 unknown, 1 no, 2 yes: every (token, position) pair is decided once.
  std::vector<std::uint8_t> memo((tokens_.size() + 1) * columns, 0);

  const auto component_start = [&](std::size_t i) { return i == 0 || text[i - 1] == '/'; };
  // A wildcard may not take a separator (paths) nor the leading dot of a component.
  const auto wildcard_may_take = [&](std::size_t i) {
    if (literal_separator && text[i] == '/') return false;
    return !(dot_rule && text[i] == '.' && component_start(i));
  };
  const auto same = [&](char a, char b) { return ignore_case ? lower(a) == lower(b) : a == b; };
  const auto in_class = [&](const Token& token, char c) {
    bool found = false;
    for (const auto& range : token.ranges) {
      const auto within = [&](char x) { return x >= range.first && x <= range.last; };
      // Both cases of c are tried because a range may be written in either: with case ignored, "q"
      // falls in "A" to "Z" through its upper form.
      if (within(c) || (ignore_case && (within(lower(c)) || within(upper(c))))) found = true;
    }
    return found != token.negated;
  };
  // Whole components from i to the end, none of them hidden.
  const auto rest_visible = [&](std::size_t i) {
    if (!dot_rule) return true;
    for (std::size_t j = i; j < text.size(); ++j) {
      if (text[j] == '.' && component_start(j)) return false;
    }
    return true;
  };

  // Tells whether the tokens from t on can take exactly the text from i to its end. The lambda
  // receives itself as an argument in order to recurse, and every nested call moves to t + 1, so
  // the depth is bounded by the number of tokens.
  const auto match = [&](auto& self, std::size_t t, std::size_t i) -> bool {
    auto& known = memo[t * columns + i];
    if (known != 0) return known == 2;
    bool result = false;
    if (t == tokens_.size()) {
      result = i == text.size();
    } else {
      const Token& token = tokens_[t];
      switch (token.kind) {
        case Token::Kind::Literal:
          result = i < text.size() && same(text[i], token.literal) && self(self, t + 1, i + 1);
          break;
        case Token::Kind::AnyChar:
          result = i < text.size() && wildcard_may_take(i) && self(self, t + 1, i + 1);
          break;
        case Token::Kind::Class:
          result = i < text.size() && wildcard_may_take(i) && in_class(token, text[i]) && self(self, t + 1, i + 1);
          break;
        case Token::Kind::AnyRun:
        case Token::Kind::RecursiveRest:
          if (token.kind == Token::Kind::RecursiveRest && literal_separator) {
            result = rest_visible(i) && t + 1 == tokens_.size();
            break;
          }
          // Shortest run first, starting with none. The check for going on comes after the
          // attempt, so the position before a forbidden character is tried too: for "ab/c" with
          // literal separators the stops are 0, 1 and 2.
          for (std::size_t j = i;; ++j) {
            if (self(self, t + 1, j)) {
              result = true;
              break;
            }
            if (j == text.size() || !wildcard_may_take(j)) break;
          }
          break;
        case Token::Kind::RecursiveDirectories:
          // Zero or more whole components, each followed by "/".
          for (std::size_t j = i;;) {
            if (self(self, t + 1, j)) {
              result = true;
              break;
            }
            if (j == text.size()) break;
            // j is at the start of a component here, since compile wants a "/" or the pattern's
            // start before the token and each step lands behind a slash. A dot at j therefore
            // marks a hidden component.
            if (literal_separator && dot_rule && text[j] == '.') break;
            const auto slash = text.find('/', j);
            if (slash == std::string_view::npos || (literal_separator && slash == j)) break;
            j = slash + 1;
          }
          break;
      }
    }
    known = result ? 2 : 1;
    return result;
  };
  return match(match, 0, 0);
}

}  // namespace permissions
