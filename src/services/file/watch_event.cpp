/*
 * Builds a watch event's JSON message, adding attrs only when it holds something.
 */
#include "watch_event.h"

namespace file_service {

nlohmann::json to_json(const WatchEvent& event) {
  nlohmann::json message = {{"type", event.type}, {"paths", event.paths}};
  if (!event.attrs.is_null() && !event.attrs.empty()) message["attrs"] = event.attrs;
  return message;
}

}  // namespace file_service
