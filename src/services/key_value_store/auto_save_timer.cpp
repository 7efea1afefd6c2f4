#include "auto_save_timer.h"

#include <algorithm>

namespace key_value_store {

AutoSaveTimer::AutoSaveTimer(std::chrono::milliseconds delay) : delay_(delay), thread_([this] { run(); }) {}

AutoSaveTimer::~AutoSaveTimer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void AutoSaveTimer::arm(Key key, std::function<void()> action) {
  {
    std::lock_guard lock(mutex_);
    pending_[key] = Pending{std::chrono::steady_clock::now() + delay_, std::move(action)};
  }
  wake_.notify_all();
}

void AutoSaveTimer::cancel(Key key) {
  std::lock_guard lock(mutex_);
  pending_.erase(key);
}

void AutoSaveTimer::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (pending_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto next = std::min_element(pending_.begin(), pending_.end(),
                                       [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
    // A copy: the entry may be replaced or erased while the lock is released.
    const auto due = next->second.due;
    if (std::chrono::steady_clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    auto action = std::move(next->second.action);
    pending_.erase(next);
    // The action writes a file; arms and cancels from other threads must not wait for it.
    lock.unlock();
    action();
    lock.lock();
  }
}

}  // namespace key_value_store
