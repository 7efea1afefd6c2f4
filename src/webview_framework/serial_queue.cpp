/*
 * Keeps at most one drain in the pool: the flag is cleared under the lock that saw the queue
 * empty, so a later post starts a new one.
 */
#include "serial_queue.h"

namespace framework {

void SerialQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  if (draining_) return;
  draining_ = true;
  pool_.spawn([this] { drain(); });
}

void SerialQueue::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        draining_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs unlocked, so a task may itself post here.
    task();
  }
}

}  // namespace framework
