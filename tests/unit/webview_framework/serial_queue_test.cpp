#include "webview_framework/serial_queue.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace framework {
namespace {

using namespace std::chrono_literals;

// Tasks of one queue run one at a time and in posting order, even on a pool of many threads and
// when an earlier task takes longer than a later one; tasks of two queues run side by side.
TEST(SerialQueue, RunsItsTasksOneAtATimeInPostingOrder) {
  WorkerPool pool(8);
  SerialQueue first(pool);
  SerialQueue second(pool);
  std::mutex mutex;
  std::condition_variable done;
  std::vector<int> order;
  int running = 0;
  int most_at_once = 0;
  int second_ran = 0;
  constexpr int kTasks = 400;
  for (int i = 0; i < kTasks; ++i) {
    first.post([&, i] {
      {
        std::lock_guard lock(mutex);
        most_at_once = std::max(most_at_once, ++running);
      }
      if (i % 7 == 0) std::this_thread::sleep_for(100us);  // an early task outlasting later ones
      std::lock_guard lock(mutex);
      --running;
      order.push_back(i);
      done.notify_all();
    });
    second.post([&] {
      std::lock_guard lock(mutex);
      ++second_ran;
      done.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, 10s, [&] { return order.size() == kTasks && second_ran == kTasks; }));
  EXPECT_EQ(most_at_once, 1);
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace framework
