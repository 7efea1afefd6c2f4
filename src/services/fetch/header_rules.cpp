/*
 * Decides which of the page's headers may go out and writes them, with the service's own, in the
 * line forms libcurl accepts. The page's list goes through kept_headers first;
 * request_header_lines relies on that, since it checks neither names nor values itself. Header
 * names are compared in lower case, so the page's spelling does not matter, while the kept lines
 * go out as the page spelled them.
 */
#include "services/fetch/header_rules.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "text/ascii.h"

namespace fetch_service {
namespace {

using text::ascii_lower;

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// above 0x7f can be.
bool is_token_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

// Only the header's own name is folded, so lower_name must already be lower case or nothing
// matches.
bool has_header(const std::vector<HeaderPair>& headers, std::string_view lower_name) {
  return std::ranges::any_of(headers, [&](const HeaderPair& pair) { return ascii_lower(pair.first) == lower_name; });
}

}  // namespace

bool is_valid_method(std::string_view method) { return is_token(method); }

bool is_valid_header_name(std::string_view name) { return is_token(name); }

// The entries must stay in lower case, since the folded name is compared with them exactly. The
// two prefixes cover whole families: "Sec-Fetch-Mode" becomes "sec-fetch-mode" and is refused
// without an entry of its own.
bool is_forbidden_header(std::string_view name) {
  static constexpr std::array<std::string_view, 19> kForbidden = {
      "accept-charset", "accept-encoding", "access-control-request-headers", "access-control-request-method",
      "connection",     "content-length",  "cookie",                         "dnt",
      "date",           "expect",          "host",                           "origin",
      "referer",        "set-cookie",      "te",                             "trailer",
      "transfer-encoding", "upgrade",      "via"};
  const std::string name_lower = ascii_lower(name);
  if (name_lower.starts_with("proxy-") || name_lower.starts_with("sec-")) return true;
  return std::ranges::find(kForbidden, name_lower) != kForbidden.end();
}

std::expected<std::vector<HeaderPair>, std::string> kept_headers(const std::vector<HeaderPair>& given) {
  std::vector<HeaderPair> kept;
  for (const auto& [name, value] : given) {
    if (!is_valid_header_name(name)) return std::unexpected("invalid HTTP header name: " + name);
    // Dropping comes between the two checks: a malformed name fails the request, but a bad value
    // under a forbidden name is skipped with its header.
    if (is_forbidden_header(name)) continue;
    if (!is_valid_header_value(value)) return std::unexpected("invalid HTTP header value for header " + name);
    kept.emplace_back(name, value);
  }
  return kept;
}

std::vector<std::string> request_header_lines(std::string_view method, HasBody has_body,
                                              const std::vector<HeaderPair>& kept, std::string_view origin) {
  std::vector<std::string> lines;
  // The method is compared exactly, so "post" gets no such line.
  if (has_body == HasBody::No && (method == "POST" || method == "PUT")) lines.emplace_back("Content-Length: 0");
  // A range of a compressed body could not be decoded on its own, so the server is asked for plain
  // bytes.
  if (has_header(kept, "range")) lines.emplace_back("Accept-Encoding: identity");
  if (!has_header(kept, "user-agent")) lines.push_back("User-Agent: " + std::string(kDefaultUserAgent));
  lines.push_back("Origin: " + std::string(origin));
  for (const auto& [name, value] : kept) {
    // libcurl reads "Name:" as "remove this header"; "Name;" sends it with an empty value.
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl would add a form content type to a body and "Expect: 100-continue" to a large one.
  if (!has_header(kept, "content-type")) lines.emplace_back("Content-Type:");
  lines.emplace_back("Expect:");
  return lines;
}

}  // namespace fetch_service
