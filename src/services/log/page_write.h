#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "logging/log.h"

namespace logging {

// One record of the page's write command ("log|write").
struct PageRecord {
  Level level = Level::Info;
  std::string message;
  std::optional<std::string> location;
};

// Reads {level, message, location?} from the command's arguments; a missing or wrong argument fails with the
// bridge's argument error text. `file`, `line` and `keyValues` are accepted and not printed by any target.
std::expected<PageRecord, std::string> parse_page_record(const nlohmann::json& arguments);

// "webview", or "webview:" followed by the caller's location.
std::string page_target_name(const std::optional<std::string>& location);

// Writes the record through every target; returns once all have had it (the page event is only handed over).
void write_page_record(const PageRecord& record);

}  // namespace logging
