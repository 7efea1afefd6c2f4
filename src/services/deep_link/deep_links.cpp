#include "deep_links.h"

#include <glib.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "logging/log.h"
#include "url_text.h"

namespace deep_link {

void DeepLinks::start(std::vector<std::string> schemes, EventSink sink,
                      const std::vector<std::string>& own_command_line) {
  std::lock_guard lock(mutex_);
  schemes_ = std::move(schemes);
  sink_ = std::move(sink);
  started_ = true;
  // The start's own link was clicked before any that a second launch forwarded meanwhile.
  take_locked(own_command_line);
  for (const auto& command_line : std::exchange(before_start_, {})) take_locked(command_line);
}

void DeepLinks::take(const std::vector<std::string>& command_line) {
  std::lock_guard lock(mutex_);
  if (started_) {
    take_locked(command_line);
    return;
  }
  before_start_.push_back(command_line);
  if (before_start_.size() > kMaxWaitingLinks) before_start_.pop_front();
}

void DeepLinks::take_locked(const std::vector<std::string>& command_line) {
  if (command_line.size() != 2) return;
  const std::string& argument = command_line[1];
  if (!g_utf8_validate(argument.data(), static_cast<gssize>(argument.size()), nullptr)) return;
  const auto url = url_text(argument);
  if (!url) return;

  if (std::ranges::find(schemes_, scheme_of(*url)) == schemes_.end()) return;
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
