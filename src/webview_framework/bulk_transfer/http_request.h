#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace framework {

// The head of one HTTP/1.1 request, as the bulk lane needs it.
struct HttpRequestHead {
  std::string method;
  std::string target;
  std::size_t content_length = 0;
  std::string origin;
  bool keep_alive = true;
};

// Parses a request head (without the blank line that ends it); fails on anything malformed,
// including chunked bodies, which the page never sends.
std::expected<HttpRequestHead, std::string> parse_request_head(std::string_view head);

}  // namespace framework
