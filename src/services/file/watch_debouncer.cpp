/*
 * Holds back changes until their paths have been quiet for the timeout; add() restarts the wait
 * and take_due() hands out what has waited long enough.
 */
#include "watch_debouncer.h"

#include <algorithm>

namespace file_service {

WatchDebouncer::WatchDebouncer(std::chrono::milliseconds timeout) : timeout_(std::max(timeout, std::chrono::milliseconds(0))) {}

void WatchDebouncer::add(WatchEvent event, Clock::time_point now) {
  const auto same_paths = [&](const Pending& pending) { return pending.event.paths == event.paths; };
  if (const auto found = std::find_if(pending_.begin(), pending_.end(), same_paths); found != pending_.end()) {
    // The entry keeps its place but waits anew: with a 200 ms timeout, changes at 0 and 150 ms
    // come out once, at 350 ms.
    found->event = std::move(event);
    found->last_change = now;
    return;
  }
  pending_.push_back({std::move(event), now});
}

std::vector<WatchEvent> WatchDebouncer::take_due(Clock::time_point now) {
  std::vector<WatchEvent> due;
  std::erase_if(pending_, [&](Pending& pending) {
    if (now - pending.last_change < timeout_) return false;
    due.push_back(std::move(pending.event));
    return true;
  });
  return due;
}

std::chrono::milliseconds WatchDebouncer::tick() const {
  // Integer division turns 3 ms into 0, and a poll timeout of 0 would spin.
  return std::max(timeout_ / 4, std::chrono::milliseconds(1));
}

}  // namespace file_service
