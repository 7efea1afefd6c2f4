/*
 * Turns the text of an HTTP request head into an HttpRequestHead in one pass: the request line is
 * cut at its first and last space, then each later line at its first colon. Header names are
 * compared in lower case, and a header that is not picked out below passes unread as long as it
 * has a name and a colon. The first violation ends the parse with an error text, so a caller gets
 * either a complete head or none.
 */
#include "http_request.h"

#include <charconv>

#include "text/ascii.h"
#include "text/split.h"

namespace framework {

namespace {

using text::ascii_lower;

std::string_view trim(std::string_view text) { return text::trim(text, text::kSpaceAndTab); }

}  // namespace

std::expected<HttpRequestHead, std::string> parse_request_head(std::string_view head) {
  const auto lines = text::split(head, "\r\n");
  if (lines.empty()) return std::unexpected("empty request");
  HttpRequestHead request;
  const std::string_view line = lines.front();
  const auto first_space = line.find(' ');
  const auto last_space = line.rfind(' ');
  // "GET /x" has a single space, so both searches meet at 3 and the line is refused. With two or
  // more, everything between the outer ones is the target, inner spaces included.
  if (first_space == std::string_view::npos || first_space == last_space) return std::unexpected("malformed request line");
  request.method = std::string(line.substr(0, first_space));
  request.target = std::string(line.substr(first_space + 1, last_space - first_space - 1));
  const std::string_view version = line.substr(last_space + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::unexpected("unsupported HTTP version");
  request.keep_alive = version == "HTTP/1.1";
  if (request.target.empty() || request.target.front() != '/') return std::unexpected("malformed request target");

  bool has_length = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto colon = lines[i].find(':');
    if (colon == std::string_view::npos || colon == 0) return std::unexpected("malformed header line");
    const std::string name = ascii_lower(lines[i].substr(0, colon));
    const std::string_view value = trim(lines[i].substr(colon + 1));
    if (name == "content-length") {
      std::size_t length = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      // from_chars stops at the first character that is not a digit, so "12x" parses as 12 and
      // only the end check refuses it; a number too large for size_t sets the error. A repeated
      // header passes only if it gives the same length again.
      if (error != std::errc() || end != value.data() + value.size() || value.empty() ||
          (has_length && length != request.content_length))
        return std::unexpected("invalid Content-Length");
      request.content_length = length;
      has_length = true;
    } else if (name == "transfer-encoding") {
      return std::unexpected("chunked bodies are not accepted");
    } else if (name == "origin") {
      request.origin = std::string(value);
    } else if (name == "connection") {
      const std::string token = ascii_lower(value);
      if (token == "close") request.keep_alive = false;
      if (token == "keep-alive") request.keep_alive = true;
    }
  }
  return request;
}

}  // namespace framework
