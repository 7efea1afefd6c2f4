#include "url_text.h"

#include <glib.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace deep_link {

namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// Escapes stay as written (GLib only normalises them), blanks and non-ASCII bytes are escaped, and
// hosts are not taken for DNS names: a host of a non-special scheme is opaque to the standard.
constexpr auto kFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS | G_URI_FLAGS_PARSE_RELAXED);

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The standard drops surrounding controls and blanks, and every tab and line break inside.
std::string strip_ignored_characters(std::string_view input) {
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  std::string text;
  std::ranges::copy_if(input, std::back_inserter(text), [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
  return text;
}

// GLib escapes blanks, controls and non-ASCII bytes itself; these are the printable characters that
// the standard escapes on top of that, per component of a URL that is not of a special scheme.
constexpr std::string_view kQueryExtra = "\"<>";
constexpr std::string_view kPathExtra = "\"<>^`{}";
constexpr std::string_view kFragmentExtra = "\"<>`";
constexpr std::string_view kUserinfoExtra = "\"<>^`{}/;=@[\\]|";
// An opaque host with any of these is no URL at all.
constexpr std::string_view kForbiddenInHost = " <>^|[]\\";

std::string escape(std::string_view text, std::string_view extra) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : text) {
    if (extra.find(c) == std::string_view::npos) {
      escaped += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    escaped += '%';
    escaped += kHex[byte >> 4];
    escaped += kHex[byte & 0xF];
  }
  return escaped;
}

// The host and port as given, before GLib escapes a blank in them (which the standard refuses in a host).
std::string_view raw_host_and_port(std::string_view text) {
  const auto start = text.find("://");
  if (start == std::string_view::npos) return {};
  auto authority = text.substr(start + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const auto userinfo_end = authority.rfind('@');
  return userinfo_end == std::string_view::npos ? authority : authority.substr(userinfo_end + 1);
}

std::string_view text_or_empty(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// The path as given; one without an authority that does not begin with "/" is opaque to the
// standard, which removes no dot segments from it (GLib's parse would).
std::string path_before_dot_segments(const std::string& text) {
  gchar* path = nullptr;
  g_uri_split(text.c_str(), kFlags, nullptr, nullptr, nullptr, nullptr, &path, nullptr, nullptr, nullptr);
  std::string copy = path ? path : "";
  g_free(path);
  return copy;
}

}  // namespace

std::optional<std::string> url_text(std::string_view input) {
  const std::string text = strip_ignored_characters(input);
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(text.c_str(), kFlags, nullptr));
  if (!uri) return std::nullopt;

  std::string url = g_uri_get_scheme(uri.get());
  url += ':';
  if (const char* host = g_uri_get_host(uri.get())) {
    const std::string_view host_text = host;
    const bool ip_literal = host_text.find(':') != std::string_view::npos;
    if (!ip_literal && (raw_host_and_port(text).find(' ') != std::string_view::npos ||
                        host_text.find_first_of(kForbiddenInHost) != std::string_view::npos))
      return std::nullopt;
    url += "//";
    if (const char* userinfo = g_uri_get_userinfo(uri.get())) url += escape(userinfo, kUserinfoExtra) + "@";
    url += ip_literal ? "[" + std::string(host_text) + "]" : std::string(host_text);
    if (const int port = g_uri_get_port(uri.get()); port >= 0) url += ":" + std::to_string(port);
  }
  const std::string_view path = text_or_empty(g_uri_get_path(uri.get()));
  const std::string path_as_given = path_before_dot_segments(text);
  if (g_uri_get_host(uri.get()) || path_as_given.starts_with('/')) {
    // A path that would read as an authority gets "/." in front, as the standard writes it.
    if (!g_uri_get_host(uri.get()) && path.starts_with("//")) url += "/.";
    url += escape(path, kPathExtra);
  } else {
    url += path_as_given;
  }
  if (const char* query = g_uri_get_query(uri.get())) url += "?" + escape(query, kQueryExtra);
  if (const char* fragment = g_uri_get_fragment(uri.get())) url += "#" + escape(fragment, kFragmentExtra);
  return url;
}

std::string_view scheme_of(std::string_view url) { return url.substr(0, url.find(':')); }

}  // namespace deep_link
