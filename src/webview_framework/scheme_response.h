#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace framework {

using ResponseHeaders = std::vector<std::pair<std::string, std::string>>;

// Answers a request of one of our schemes with `body`; the response takes ownership of the bytes.
void finish_scheme_request(WebKitURISchemeRequest* request, guint status, const std::string& content_type,
                           std::vector<std::uint8_t> body, const ResponseHeaders& headers = {});

}  // namespace framework
