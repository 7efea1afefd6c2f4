/*
 * Checks the JSON arguments of the page's write command and passes the result to the logger.
 * parse_page_record reads level, message and location in that order and stops at the first bad
 * one, so a caller sees one error at a time. write_page_record then derives the target name from
 * the location and logs the record.
 */
#include "page_write.h"

#include <cstdint>

#include "webview_framework/bridge/arguments.h"

namespace logging {
namespace {

constexpr const char* kCommandName = "write";
constexpr const char* kLevelExpectation = "a level number from 1 to 5";

std::string argument_error(std::string_view key, std::string_view reason) {
  return framework::argument_error(kCommandName, key, reason);
}

std::string missing_key(std::string_view key) { return framework::missing_argument_error(kCommandName, key); }

// Scalars are quoted with their value, so a level of 2.5 gives "invalid type: number `2.5`,
// expected a level number from 1 to 5". Arrays, objects and null show their type alone, which
// keeps large values out of the message.
std::string invalid_type(std::string_view key, const nlohmann::json& value, std::string_view expected) {
  std::string found = value.type_name();
  if (value.is_primitive() && !value.is_null()) found += " `" + value.dump() + "`";
  return argument_error(key, "invalid type: " + found + ", expected " + std::string(expected));
}

std::expected<Level, std::string> parse_level(const nlohmann::json& value) {
  if (!value.is_number_integer()) return std::unexpected(invalid_type("level", value, kLevelExpectation));
  // The unsigned branch needs one comparison: 0 - 1 wraps to the largest 64-bit value and fails, 1
  // to 5 become 0 to 4 and pass. Testing at full width before narrowing keeps a huge number from
  // being cut down to a valid level.
  const bool in_range = value.is_number_unsigned() ? value.get<std::uint64_t>() - 1 < 5
                                                   : value.get<std::int64_t>() >= 1 && value.get<std::int64_t>() <= 5;
  if (!in_range) {
    return std::unexpected(
        argument_error("level", "invalid value: integer `" + value.dump() + "`, expected " + kLevelExpectation));
  }
  return static_cast<Level>(value.get<int>());
}

}  // namespace

std::expected<PageRecord, std::string> parse_page_record(const nlohmann::json& arguments) {
  // Arguments that are no object hold no keys, so they get the error for the first required one.
  if (!arguments.is_object()) return std::unexpected(missing_key("level"));
  PageRecord record;

  const auto level = arguments.find("level");
  if (level == arguments.end()) return std::unexpected(missing_key("level"));
  auto parsed_level = parse_level(*level);
  if (!parsed_level) return std::unexpected(parsed_level.error());
  record.level = *parsed_level;

  const auto message = arguments.find("message");
  if (message == arguments.end()) return std::unexpected(missing_key("message"));
  if (!message->is_string()) return std::unexpected(invalid_type("message", *message, "a string"));
  record.message = message->get<std::string>();

  // An absent location and a null one both mean the page gave none.
  if (const auto location = arguments.find("location"); location != arguments.end() && !location->is_null()) {
    if (!location->is_string()) return std::unexpected(invalid_type("location", *location, "a string"));
    record.location = location->get<std::string>();
  }
  return record;
}

// Presence decides, not content: an empty location still gives "webview:".
std::string page_target_name(const std::optional<std::string>& location) {
  return location ? "webview:" + *location : std::string("webview");
}

void write_page_record(const PageRecord& record) {
  write(record.level, page_target_name(record.location), record.message);
}

}  // namespace logging
