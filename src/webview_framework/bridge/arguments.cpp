/*
 * Reads typed arguments out of a command's JSON and words the errors for those that don't fit.
 * Each getter goes through find(), which decides what counts as missing, then checks the JSON type
 * strictly, with no conversion between types. Failures come back as text naming the command and
 * the key.
 */
#include "arguments.h"

namespace framework {

namespace {

// How a value is named in a type error, e.g. "integer `5`" or "string \"x\"".
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    // dump() adds the quotes and escapes itself. Arrays and objects are named by kind alone, which
    // keeps their contents out of the message.
    case nlohmann::json::value_t::string: return "string " + value.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// For command "open" and key "path" the text is: invalid args `path` for command `open`: command
// open missing required key path.
std::string missing_argument_error(std::string_view command, std::string_view key) {
  return argument_error(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
}

std::string Arguments::wrong_type(std::string_view key, const nlohmann::json& found, std::string_view expected) const {
  return argument_error(command_, key, "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

// An explicit null counts as missing, and arguments that aren't an object have no keys at all. The
// pointer leads into args_, so it must not outlive them.
const nlohmann::json* Arguments::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  const auto found = args_.find(key);
  if (found == args_.end() || found->is_null()) return nullptr;
  return &*found;
}

std::expected<nlohmann::json, std::string> Arguments::value(std::string_view key) const {
  const auto* found = find(key);
  if (!found) return std::unexpected(missing_argument_error(command_, key));
  return *found;
}

std::expected<std::string, std::string> Arguments::string(std::string_view key) const {
  const auto* found = find(key);
  if (!found) return std::unexpected(missing_argument_error(command_, key));
  if (!found->is_string()) return std::unexpected(wrong_type(key, *found, "a string"));
  return found->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Arguments::optional_string(std::string_view key) const {
  const auto* found = find(key);
  // Absence is a success holding an empty optional; only a value of the wrong type is an error.
  if (!found) return std::optional<std::string>{};
  if (!found->is_string()) return std::unexpected(wrong_type(key, *found, "a string"));
  return found->get<std::string>();
}

std::expected<bool, std::string> Arguments::optional_bool(std::string_view key, bool fallback) const {
  const auto* found = find(key);
  // The fallback covers a missing or null key, not a wrong type: the string "true" is refused.
  if (!found) return fallback;
  if (!found->is_boolean()) return std::unexpected(wrong_type(key, *found, "a boolean"));
  return found->get<bool>();
}

std::expected<std::int64_t, std::string> Arguments::integer(std::string_view key) const {
  const auto* found = find(key);
  if (!found) return std::unexpected(missing_argument_error(command_, key));
  // Holds for signed and unsigned integers alike, so 5 and -5 pass. 5.0 is stored as a float and
  // refused, with "floating point `5.0`, expected i64" in the message.
  if (!found->is_number_integer()) return std::unexpected(wrong_type(key, *found, "i64"));
  return found->get<std::int64_t>();
}

std::expected<std::uint64_t, std::string> Arguments::unsigned_integer(std::string_view key) const {
  const auto* found = find(key);
  if (!found) return std::unexpected(missing_argument_error(command_, key));
  // The JSON parser stores non-negative integers as unsigned and negative ones as signed, so a
  // parsed -1 is refused here instead of wrapping to a huge number.
  if (!found->is_number_unsigned()) return std::unexpected(wrong_type(key, *found, "u64"));
  return found->get<std::uint64_t>();
}

}  // namespace framework
