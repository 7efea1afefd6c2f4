#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/fetch/header_rules.h"

namespace fetch_service {

// What send answers, apart from the body's handle.
struct ResponseHead {
  long status = 0;
  std::string status_text;           // the code's reason phrase, "" for a code without one
  std::string url;                   // after redirects
  std::vector<HeaderPair> headers;   // lower-case names, one pair per header line
};

nlohmann::json head_to_json(const ResponseHead& head, std::uint32_t body_rid);

bool is_utf8(std::string_view text);

}  // namespace fetch_service
