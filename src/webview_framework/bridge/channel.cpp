/*
 * Streams numbered messages to one page callback through Bridge::run_callback, closing with an end
 * marker after which sends are dropped.
 */
#include "channel.h"

#include <string>

#include "bridge.h"
#include "bridge_protocol.h"

namespace framework {

std::shared_ptr<Channel> Channel::from_argument(Bridge& bridge, const nlohmann::json& argument) {
  if (!argument.is_string()) return nullptr;
  const auto text = argument.get<std::string>();
  if (!text.starts_with(kChannelPrefix)) return nullptr;
  try {
    // stoull throws when there is no number or it overflows, and the catch turns that into null.
    const auto id = std::stoull(text.substr(kChannelPrefix.size()));
    if (id > UINT32_MAX) return nullptr;
    return std::make_shared<Channel>(bridge, static_cast<std::uint32_t>(id));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void Channel::send(nlohmann::json message) {
  // Holding the lock through run_callback keeps deliveries queued in index order.
  std::lock_guard lock(mutex_);
  if (ended_) return;
  bridge_.run_callback(callback_id_, {{"index", next_index_++}, {"message", std::move(message)}});
}

void Channel::end() {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  ended_ = true;
  bridge_.run_callback(callback_id_, {{"index", next_index_++}, {"end", true}});
}

}  // namespace framework
