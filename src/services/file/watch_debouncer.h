#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "watch_event.h"

namespace file_service {

// Collects a watch's changes and hands each one out once it has been quiet for the timeout.
// Changes of the same paths are merged into one, keeping the latest kind: the page re-checks
// the files on every message, so it needs only to hear about a path soon after its last change.
// Not thread-safe: the watch thread alone feeds and drains it.
class WatchDebouncer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WatchDebouncer(std::chrono::milliseconds timeout);

  void add(WatchEvent event, Clock::time_point now);
  // The changes whose last occurrence is at least the timeout old, in order of first arrival.
  std::vector<WatchEvent> take_due(Clock::time_point now);
  // How often the owner should call take_due: a quarter of the timeout, at least 1 ms.
  std::chrono::milliseconds tick() const;
  bool empty() const { return pending_.empty(); }

 private:
  struct Pending {
    WatchEvent event;
    Clock::time_point last_change;
  };

  const std::chrono::milliseconds timeout_;
  std::vector<Pending> pending_;
};

}  // namespace file_service
