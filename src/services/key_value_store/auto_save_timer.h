#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace key_value_store {

// Debounces saves: each armed key runs its action once its delay has passed without a newer arm or a cancel.
// One thread serves every key, so a waiting save holds no worker.
class AutoSaveTimer {
 public:
  using Key = const void*;

  explicit AutoSaveTimer(std::chrono::milliseconds delay);
  // Pending actions are dropped; the owner saves what it needs before.
  ~AutoSaveTimer();
  AutoSaveTimer(const AutoSaveTimer&) = delete;
  AutoSaveTimer& operator=(const AutoSaveTimer&) = delete;

  // Starts the wait for `key`, or starts it again from the full delay when one is already armed.
  void arm(Key key, std::function<void()> action);
  void cancel(Key key);

 private:
  struct Pending {
    std::chrono::steady_clock::time_point due;
    std::function<void()> action;
  };

  void run();

  const std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Key, Pending> pending_;
  bool stopping_ = false;
  std::thread thread_;  // Last, so it starts after the state it reads.
};

}  // namespace key_value_store
