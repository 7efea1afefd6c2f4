#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/secure_store/bytes.h"
#include "services/secure_store/store_state.h"

namespace secure_store {

// The record value the page sends: a list of numbers 0 to 255. Anything else is refused with
// the bridge's argument error rather than cut down to a byte.
std::expected<Bytes, std::string> record_value_argument(std::string_view command, std::string_view key,
                                                        const nlohmann::json& value);

// The optional record lifetime, {"secs": n, "nanos": n}; absent or null means "never expires".
std::expected<std::optional<Duration>, std::string> lifetime_argument(std::string_view command, std::string_view key,
                                                                      const nlohmann::json* value);

// A record value as the page reads it: a list of numbers, null when there is none.
nlohmann::json record_value_answer(const std::optional<Bytes>& value);

}  // namespace secure_store
