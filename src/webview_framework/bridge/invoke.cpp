/*
 * Gives commands their JSON arguments and lets copies of a Responder share one answer state.
 */
#include "invoke.h"

#include <atomic>

namespace framework {

const nlohmann::json& InvokeRequest::args() const {
  // Static, so the returned reference stays valid after the call.
  static const nlohmann::json empty = nlohmann::json::object();
  const auto* json = std::get_if<nlohmann::json>(&body);
  return json ? *json : empty;
}

struct Responder::State {
  Deliver deliver;
  std::atomic<bool> answered{false};
};

Responder::Responder(Deliver deliver) : state_(std::make_shared<State>()) { state_->deliver = std::move(deliver); }

void Responder::respond(CommandResult result) const {
  // The atomic exchange lets one of several racing threads deliver.
  if (state_->answered.exchange(true)) return;
  state_->deliver(std::move(result));
}

}  // namespace framework
