#include "worker_pool.h"

#include <algorithm>

namespace framework {

WorkerPool::WorkerPool(std::size_t thread_count) {
  threads_.reserve(thread_count);
  for (std::size_t i = 0; i < thread_count; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

WorkerPool& WorkerPool::shared() {
  // Blocking I/O dominates, so a few more threads than cores keeps long downloads from starving short calls.
  // Never destroyed: a task still running at exit must not hold the process open.
  static WorkerPool* pool = new WorkerPool(std::max(4u, std::thread::hardware_concurrency() * 2));
  return *pool;
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace framework
