#pragma once

#include <functional>

namespace framework {

// Queues `task` on the GUI thread's event loop; tasks queued from one thread run in order.
void run_on_main_thread(std::function<void()> task);

}  // namespace framework
