/*
 * Compiles URL patterns into literal and wildcard parts for eight URL components and tests URLs
 * against them. parse cuts the text at unescaped delimiters, fills the gaps with "*", normalizes
 * scheme, host and port, and only then resolves escapes and wildcards. matches lets GLib split the
 * URL, applies the same normalization so that both sides compare in one form, and requires each
 * component to match in full.
 */
#include "url_pattern.h"

#include <glib.h>

#include <optional>

#include "text/ascii.h"

namespace permissions {

namespace {

constexpr std::string_view kAnything = "*";

// Empty for a scheme without a known default, in which case the comparisons with it leave the port
// as it is.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

// The schemes for which matches() reads an empty path as "/".
bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// The first of `delimiters` at or after `from` that is not escaped by a backslash.
std::size_t find_unescaped(std::string_view text, std::string_view delimiters, std::size_t from = 0) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (delimiters.find(text[i]) != std::string_view::npos) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Scans forwards although it wants the last hit: coming from the right, it could not tell an
// escaped delimiter without counting the backslashes before it.
std::size_t rfind_unescaped(std::string_view text, char delimiter) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == delimiter) {
      found = i;
    }
  }
  return found;
}

// The text in [from, to); npos for `to` means up to the end, so a search result can be passed in
// without a check.
std::string_view take(std::string_view text, std::size_t from, std::size_t to) {
  return text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
}

}  // namespace

std::expected<UrlPattern, std::string> UrlPattern::parse(std::string_view text) {
  std::array<std::optional<std::string>, Count> raw;

  // The first delimiter has to be the colon that ends a non-empty scheme: "/a:b" is refused
  // because the slash comes first, ":b" because nothing precedes the colon.
  const auto colon = find_unescaped(text, ":/?#");
  if (colon == std::string_view::npos || text[colon] != ':' || colon == 0) {
    return std::unexpected("URL pattern without a scheme: " + std::string(text));
  }
  raw[Protocol] = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  // Without "//" there is no authority: in "mailto:x" the user, host and port stay unset, to be
  // completed with "*" below, and "x" becomes the pathname.
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto authority_end = find_unescaped(rest, "/?#");
    std::string_view authority = take(rest, 0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    // The last "@" ends the user info and the first colon inside it starts the password:
    // "u:p:q@host" gives user "u", password "p:q" and host "host".
    if (const auto at = rfind_unescaped(authority, '@'); at != std::string_view::npos) {
      const std::string_view user_info = authority.substr(0, at);
      const auto separator = find_unescaped(user_info, ":");
      raw[Username] = std::string(take(user_info, 0, separator));
      if (separator != std::string_view::npos) raw[Password] = std::string(user_info.substr(separator + 1));
      authority.remove_prefix(at + 1);
    }
    // An IPv6 literal keeps its brackets, and its colons are not the port's.
    const auto host_end = authority.starts_with('[') ? authority.find(']') : std::size_t{0};
    if (host_end == std::string_view::npos) return std::unexpected("unclosed IPv6 address in URL pattern");
    // The search starts at the closing bracket, if there is one. In "[::1]:8080" that is index 4,
    // so the colon at 5 is found, the host is "[::1]" and the port "8080".
    const auto port_colon = find_unescaped(authority, ":", host_end);
    raw[Hostname] = std::string(take(authority, 0, port_colon));
    if (port_colon != std::string_view::npos) {
      // A port never begins with a letter: this is a named group such as "https://:sub.example.com".
      const std::string_view port = authority.substr(port_colon + 1);
      if (!port.empty() && (g_ascii_isalpha(port.front()) || port.front() == '_')) {
        return std::unexpected("URL pattern groups are not supported");
      }
      raw[Port] = std::string(port);
    }
  }

  // The remainder "/a?b#c" gives pathname "/a", search "b" and hash "c". A "?" after the "#"
  // belongs to the hash.
  const auto search_start = find_unescaped(rest, "?#");
  raw[Pathname] = std::string(take(rest, 0, search_start));
  if (search_start != std::string_view::npos) {
    rest.remove_prefix(search_start);
    if (rest.front() == '?') {
      const auto hash_start = find_unescaped(rest, "#");
      raw[Search] = std::string(take(rest, 1, hash_start));
      rest = hash_start == std::string_view::npos ? std::string_view{} : rest.substr(hash_start);
    }
    if (!rest.empty()) raw[Hash] = std::string(rest.substr(1));
  }

  // Completion: what the text does not name, or names empty, matches anything.
  for (const auto index : {Search, Hash}) {
    if (!raw[index] || raw[index]->empty()) raw[index] = std::string(kAnything);
  }
  if (!raw[Pathname] || raw[Pathname]->empty() || *raw[Pathname] == "/") raw[Pathname] = std::string(kAnything);
  for (auto& component : raw) {
    if (!component) component = std::string(kAnything);
  }
  *raw[Protocol] = text::ascii_lower(*raw[Protocol]);
  *raw[Hostname] = text::ascii_lower(*raw[Hostname]);
  if (*raw[Port] == default_port(*raw[Protocol])) raw[Port]->clear();

  UrlPattern pattern;
  // Escapes were left in place so far, so that the cuts above could honour them. Neighbouring
  // characters share one literal part and a run of stars becomes one wildcard: "a**b" compiles to
  // "a", wildcard, "b". An empty component gets no parts.
  for (std::size_t index = 0; index < Count; ++index) {
    const std::string& source = *raw[index];
    Component& component = pattern.components_[index];
    for (std::size_t i = 0; i < source.size(); ++i) {
      const char c = source[i];
      if (c == '\\') {
        if (i + 1 == source.size()) return std::unexpected("dangling escape in URL pattern");
        if (component.empty() || component.back().wildcard) component.push_back({});
        // The escaped character is taken as it is, so an escaped star matches only a star.
        component.back().literal += source[++i];
      } else if (c == '*') {
        if (i + 1 < source.size() && source[i + 1] == '+') {
          return std::unexpected("URL pattern modifiers are not supported");
        }
        if (component.empty() || !component.back().wildcard) component.push_back({true, {}});
      } else if (c == '(' || c == ')' || c == '{' || c == '}' ||
                 (c == ':' && i + 1 < source.size() && (g_ascii_isalpha(source[i + 1]) || source[i + 1] == '_'))) {
        // A colon opens a group only before a letter or underscore; elsewhere, as in the host
        // "[::1]", it is plain text.
        return std::unexpected("URL pattern groups are not supported");
      } else {
        if (component.empty() || component.back().wildcard) component.push_back({});
        component.back().literal += c;
      }
    }
  }
  return pattern;
}

namespace {

// Literal parts in order with anything between them; a wildcard also matches nothing.
bool component_matches(const std::vector<std::pair<bool, std::string_view>>& parts, std::string_view text) {
  std::size_t position = 0;
  bool after_wildcard = false;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const auto& [wildcard, literal] = parts[p];
    if (wildcard) {
      after_wildcard = true;
      continue;
    }
    const bool last = p + 1 == parts.size();
    // With no wildcard before it, the literal must stand exactly at position. position moves only
    // over matched text, so it never passes the end and substr cannot throw.
    if (!after_wildcard) {
      if (text.substr(position, literal.size()) != literal) return false;
      position += literal.size();
    } else if (last) {
      // The final literal must end the text; taking the last occurrence leaves the most to the wildcard.
      if (text.size() < position + literal.size() || !text.ends_with(literal)) return false;
      // The length test keeps the final literal from reusing matched text: "ab*ba" does not match
      // "aba", since position is 2 after "ab" and two more characters are needed.
      position = text.size();
    } else {
      // The leftmost occurrence leaves the most text for the parts that follow, so no backtracking
      // is needed.
      const auto found = text.find(literal, position);
      if (found == std::string_view::npos) return false;
      position = found + literal.size();
    }
    after_wildcard = false;
  }
  // A trailing wildcard takes whatever is left; otherwise the parts must have used up the text.
  // With no parts only an empty text matches.
  return after_wildcard || position == text.size();
}

}  // namespace

bool UrlPattern::matches(std::string_view url) const {
  const std::string text(url);
  GError* error = nullptr;
  // ENCODED keeps percent escapes as written, so patterns compare with the undecoded text;
  // HAS_PASSWORD makes GLib split the password from the user name.
  GUri* parsed =
      g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD), &error);
  if (parsed == nullptr) {
    g_clear_error(&error);
    return false;
  }
  const auto or_empty = [](const char* value) { return std::string(value == nullptr ? "" : value); };
  std::array<std::string, Count> values;
  values[Protocol] = text::ascii_lower(or_empty(g_uri_get_scheme(parsed)));
  values[Username] = or_empty(g_uri_get_user(parsed));
  values[Password] = or_empty(g_uri_get_password(parsed));
  values[Hostname] = text::ascii_lower(or_empty(g_uri_get_host(parsed)));
  // GLib returns an IPv6 host without its brackets, while parse() keeps them in the pattern.
  if (values[Hostname].find(':') != std::string::npos) values[Hostname] = "[" + values[Hostname] + "]";
  // GLib reports -1 when the URL names no port; the value then stays empty, like a default port.
  if (const int port = g_uri_get_port(parsed); port >= 0) values[Port] = std::to_string(port);
  if (values[Port] == default_port(values[Protocol])) values[Port].clear();
  values[Pathname] = or_empty(g_uri_get_path(parsed));
  if (values[Pathname].empty() && special_scheme(values[Protocol])) values[Pathname] = "/";
  values[Search] = or_empty(g_uri_get_query(parsed));
  values[Hash] = or_empty(g_uri_get_fragment(parsed));
  g_uri_unref(parsed);

  for (std::size_t index = 0; index < Count; ++index) {
    // Part is private to the class, so the free function gets pairs instead; their views point
    // into components_, which does not change during the call.
    std::vector<std::pair<bool, std::string_view>> parts;
    for (const auto& part : components_[index]) parts.emplace_back(part.wildcard, part.literal);
    if (!component_matches(parts, values[index])) return false;
  }
  return true;
}

}  // namespace permissions
