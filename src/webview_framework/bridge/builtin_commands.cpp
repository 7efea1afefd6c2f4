/*
 * Registers the two commands that act on the bridge's own state: one subscribes a page callback to
 * an event, the other closes a resource by id. Both run on the main thread and return argument
 * errors as the call's failure.
 */
#include "builtin_commands.h"

#include <algorithm>
#include <cctype>

#include "arguments.h"
#include "bridge.h"

namespace framework {

namespace {

bool valid_event_name(const std::string& name) {
  // The character is taken as unsigned because isalnum is undefined for negative values.
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

}  // namespace

void register_builtin_commands(Bridge& bridge) {
  bridge.register_command("event|listen", RunOn::MainThread, [&bridge](const InvokeRequest& request) -> CommandResult {
    const Arguments args(request.command, request.args());
    const auto event = args.string("event");
    if (!event) return std::unexpected(event.error());
    if (!valid_event_name(*event))
      return std::unexpected("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    const auto handler = args.unsigned_integer("handler");
    if (!handler) return std::unexpected(handler.error());
    // The page gets the subscription id that emit later puts in the event's `id` field.
    return nlohmann::json(bridge.listen(*event, static_cast<std::uint32_t>(*handler)));
  });

  bridge.register_command("resource|close", RunOn::MainThread, [&bridge](const InvokeRequest& request) -> CommandResult {
    const auto rid = Arguments(request.command, request.args()).unsigned_integer("rid");
    if (!rid) return std::unexpected(rid.error());
    // The range test must precede the cast, which would turn 4294967296 into 0 and name another
    // resource.
    if (*rid > UINT32_MAX || !bridge.resources().close(static_cast<ResourceId>(*rid)))
      return std::unexpected("The resource id " + std::to_string(*rid) + " is invalid.");
    return nlohmann::json(nullptr);
  });
}

}  // namespace framework
