#pragma once

#include <string_view>

namespace http_client {

// Visible ASCII, blanks, tabs and bytes from 128 up: no other control character and no DEL,
// so a value can never end the header line early or smuggle a second one in.
bool is_valid_header_value(std::string_view value);

}  // namespace http_client
