#include "deep_links.h"

#include <glib.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "logging/log.h"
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
  if (sink_(kNewUrlEvent, nlohmann::json::array({*url}))) return;
  waiting_.push_back(*url);
  if (waiting_.size() > kMaxWaitingLinks) {
    logging::warn("deep-link", "More than " + std::to_string(kMaxWaitingLinks) +
                                   " links wait for the page; the oldest is dropped: " + waiting_.front());
    waiting_.pop_front();
  }
}

std::optional<std::vector<std::string>> DeepLinks::read_waiting() {
  std::lock_guard lock(mutex_);
  if (waiting_.empty()) return std::nullopt;
  std::vector<std::string> links(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  return links;
}

}  // namespace deep_link
