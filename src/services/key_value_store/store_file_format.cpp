#include "store_file_format.h"

namespace key_value_store {

std::expected<std::string, std::string> serialize_store(const nlohmann::json& entries) {
  try {
    // The strict handler refuses invalid UTF-8 instead of writing a file that cannot be read back.
    return entries.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string("Failed to serialize store. ") + error.what());
  }
}

nlohmann::json parse_store(std::string_view text) {
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return nlohmann::json::object();
  return parsed;
}

}  // namespace key_value_store
