#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_client/header_value.h"
#include "http_client/response_head.h"

namespace fetch_service {

using http_client::HeaderPair;
using http_client::is_valid_header_value;

// The User-Agent sent when the page gives none.
inline constexpr std::string_view kDefaultUserAgent = "tesk-helper-fetch/" FETCH_SERVICE_VERSION;

bool is_valid_method(std::string_view method);
bool is_valid_header_name(std::string_view name);
// Headers the page may not set: the client or the cookie jar owns them.
bool is_forbidden_header(std::string_view name);

// The page's headers checked in order, forbidden ones dropped silently; fails with the text of
// the first invalid name or value.
std::expected<std::vector<HeaderPair>, std::string> kept_headers(const std::vector<HeaderPair>& given);

enum class HasBody { No, Yes };

// The header lines of the request as libcurl takes them: the service's own headers, then the
// kept ones, then blank overrides that stop libcurl from adding headers the page did not ask for.
std::vector<std::string> request_header_lines(std::string_view method, HasBody has_body,
                                              const std::vector<HeaderPair>& kept, std::string_view origin);

}  // namespace fetch_service
