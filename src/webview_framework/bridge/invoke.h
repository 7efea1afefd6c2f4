#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview_framework/permissions/scope_entry.h"

namespace framework {

using Bytes = std::vector<std::uint8_t>;

// A call's argument: a JSON object, or raw bytes (file contents).
using InvokeBody = std::variant<nlohmann::json, Bytes>;
// A command's answer: a JSON value, or raw bytes.
using InvokeResponse = std::variant<nlohmann::json, Bytes>;
using CommandResult = std::expected<InvokeResponse, std::string>;

class Channel;

// One call of the page, after decryption and the permission check.
struct InvokeRequest {
  std::string command;
  std::string window_label;
  InvokeBody body;
  std::map<std::string, std::string> headers;  // the call's own headers, names in lower case
  permissions::CommandScopes scopes;           // what the grant allows this command to reach

  // The JSON argument object (empty object for a raw-byte body).
  const nlohmann::json& args() const;
};

// Answers one call exactly once, from any thread; later answers are ignored.
class Responder {
 public:
  using Deliver = std::function<void(CommandResult)>;
  explicit Responder(Deliver deliver);

  void resolve(InvokeResponse response) const { respond(std::move(response)); }
  void reject(std::string error) const { respond(std::unexpected(std::move(error))); }
  void respond(CommandResult result) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Where a synchronous command runs: short work on the GUI thread, file and network work on a worker.
enum class RunOn { MainThread, Worker };

using SyncCommand = std::function<CommandResult(const InvokeRequest&)>;
using AsyncCommand = std::function<void(InvokeRequest, Responder)>;

// Calls of the program's own commands (not service commands) go here; returns whether it took the call.
using CommandDispatcher = std::function<bool(InvokeRequest&, Responder&)>;

}  // namespace framework
