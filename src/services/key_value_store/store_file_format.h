#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace key_value_store {

// The file's text: two-space indent, nested keys in byte order, no newline after the last brace.
std::expected<std::string, std::string> serialize_store(const nlohmann::json& entries);

// The members of a file's JSON object (a later duplicate key wins); a missing object gives an empty one.
nlohmann::json parse_store(std::string_view text);

}  // namespace key_value_store
