#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "worker_pool.h"

namespace framework {

// Runs its tasks one at a time, in the order they were posted, on the threads of a worker pool:
// calls that must take effect in the page's order (the writes to one stored file) go through one
// queue, while the pool stays free for everything else.
class SerialQueue {
 public:
  explicit SerialQueue(WorkerPool& pool) : pool_(pool) {}
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(std::function<void()> task);

 private:
  void drain();

  WorkerPool& pool_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool draining_ = false;  // a pool thread is working through tasks_
};

}  // namespace framework
