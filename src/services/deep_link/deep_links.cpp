#include "deep_links.h"

#include <glib.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "logging/log.h"
#include "url_text.h"

namespace deep_link {

namespace {

// The link of a command line that is the program and exactly one URL; nothing for any other.
std::optional<std::string> link_of(const std::vector<std::string>& command_line) {
  if (command_line.size() != 2) return std::nullopt;
  const std::string& argument = command_line[1];
  if (!g_utf8_validate(argument.data(), static_cast<gssize>(argument.size()), nullptr)) return std::nullopt;
  return url_text(argument);
}

// Keeps at most kMaxWaitingLinks, dropping the oldest with a word on why.
void bound(std::deque<std::string>& links, std::string_view where) {
  if (links.size() <= kMaxWaitingLinks) return;
  logging::warn("deep-link", "More than " + std::to_string(kMaxWaitingLinks) + " links wait " + std::string(where) +
                                 "; the oldest is dropped: " + links.front());
  links.pop_front();
}

}  // namespace

void DeepLinks::start(std::vector<std::string> schemes, EventSink sink,
                      const std::vector<std::string>& own_command_line) {
  std::lock_guard lock(mutex_);
  schemes_ = std::move(schemes);
  sink_ = std::move(sink);
  started_ = true;
  // The start's own link was clicked before any that a second launch forwarded meanwhile.
  if (const auto url = link_of(own_command_line)) hand_on_locked(*url);
  for (const auto& url : std::exchange(before_start_, {})) hand_on_locked(url);
}

void DeepLinks::take(const std::vector<std::string>& command_line) {
  const auto url = link_of(command_line);
  if (!url) return;
  std::lock_guard lock(mutex_);
  if (started_) {
    hand_on_locked(*url);
    return;
  }
  before_start_.push_back(*url);
  bound(before_start_, "for the program's start");
}

void DeepLinks::hand_on_locked(const std::string& url) {
  if (std::ranges::find(schemes_, scheme_of(url)) == schemes_.end()) return;
  if (sink_(kNewUrlEvent, nlohmann::json::array({url}))) return;
  waiting_.push_back(url);
  bound(waiting_, "for the page");
}

std::optional<std::vector<std::string>> DeepLinks::read_waiting() {
  std::lock_guard lock(mutex_);
  if (waiting_.empty()) return std::nullopt;
  std::vector<std::string> links(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  return links;
}

}  // namespace deep_link
