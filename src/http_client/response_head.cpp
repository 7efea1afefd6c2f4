/*
 * Turns the header lines that libcurl delivers one by one into a finished response head. Lines
 * gather in current_ until a blank line closes the block, which is then dropped as interim, parked
 * in held_back_ as a redirect, or returned. The caller asks for the parked head once it turns out
 * that no later response replaced it.
 */
#include "http_client/response_head.h"

#include <algorithm>
#include <cctype>

#include "http_client/status_reason.h"

namespace http_client {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), [](unsigned char c) { return std::tolower(c); });
  return result;
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<ResponseHead> HeadReader::take_line(std::string_view line, CURL* easy) {
  if (line.starts_with("HTTP/")) {
    // A status line opens a new block, so headers left from an earlier response must not leak into
    // it.
    current_.clear();
    return std::nullopt;
  }
  if (!trim(line).empty()) {
    if ((line.front() == ' ' || line.front() == '\t') && !current_.empty()) {
      current_.back().second += " " + std::string(trim(line));  // folded line
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      current_.emplace_back(lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    return std::nullopt;
  }

  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // 101 ends the HTTP exchange with no further head to come, so it counts as final.
  if (status >= 100 && status < 200 && status != 101) {  // interim answer; the real one follows
    current_.clear();
    return std::nullopt;
  }
  ResponseHead head;
  head.status = status;
  head.status_text = std::string(canonical_reason(status).value_or(""));
  char* url = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
  head.url = url != nullptr ? url : "";
  head.headers = std::exchange(current_, {});

  const bool has_location =
      std::ranges::any_of(head.headers, [](const HeaderPair& pair) { return pair.first == "location"; });
  // A 304, or a 3xx without Location, gives libcurl nothing to follow and is answered at once.
  if (follow_ == FollowRedirects::Yes && status >= 300 && status < 400 && status != 304 && has_location) {
    held_back_ = std::move(head);  // libcurl follows it, or fails on the redirect limit
    return std::nullopt;
  }
  // A final head replaces the redirect that led to it.
  held_back_.reset();
  return head;
}

std::optional<ResponseHead> HeadReader::take_held_back() { return std::exchange(held_back_, std::nullopt); }

}  // namespace http_client
