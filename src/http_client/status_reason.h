#pragma once

#include <optional>
#include <string_view>

namespace http_client {

// The registered reason phrase of an HTTP status code, or nothing for an unregistered code.
std::optional<std::string_view> canonical_reason(long status);

}  // namespace http_client
