#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_client/response_head.h"
#include "services/fetch/header_rules.h"

namespace fetch_service {

// What send answers, apart from the body's handle.
using http_client::ResponseHead;

nlohmann::json head_to_json(const ResponseHead& head, std::uint32_t body_rid);

bool is_utf8(std::string_view text);

}  // namespace fetch_service
