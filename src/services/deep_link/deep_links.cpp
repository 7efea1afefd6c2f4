#include "deep_links.h"

#include <glib.h>

#include <algorithm>

#include "url_text.h"

namespace deep_link {

void DeepLinks::start(std::vector<std::string> schemes, EventSink sink) {
  std::lock_guard lock(mutex_);
  schemes_ = std::move(schemes);
  sink_ = std::move(sink);
  started_ = true;
}

void DeepLinks::take(const std::vector<std::string>& command_line) {
  if (command_line.size() != 2) return;
  const std::string& argument = command_line[1];
  if (!g_utf8_validate(argument.data(), static_cast<gssize>(argument.size()), nullptr)) return;
  const auto url = url_text(argument);
  if (!url) return;

  std::lock_guard lock(mutex_);
  if (!started_ || std::ranges::find(schemes_, scheme_of(*url)) == schemes_.end()) return;
  current_ = *url;
  sink_(kNewUrlEvent, nlohmann::json::array({*url}));
}

std::optional<std::vector<std::string>> DeepLinks::current() const {
  std::lock_guard lock(mutex_);
  if (!current_) return std::nullopt;
  return std::vector<std::string>{*current_};
}

}  // namespace deep_link
