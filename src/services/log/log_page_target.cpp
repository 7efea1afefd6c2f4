#include "log_page_target.h"

#include "webview_framework/worker_pool.h"

namespace logging {

void LogPageTarget::set_sink(PageSink sink) {
  auto shared = sink ? std::make_shared<const PageSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(mutex_);
  sink_ = std::move(shared);
}

std::expected<void, std::string> LogPageTarget::write(Level level, const std::string& line) {
  std::shared_ptr<const PageSink> sink;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
  }
  if (!sink) return {};
  framework::WorkerPool::shared().spawn([sink = std::move(sink), level = static_cast<int>(level), line] {
    // The web view may be gone or not there yet; the page then simply misses this record.
    try {
      (*sink)(level, line);
    } catch (...) {
    }
  });
  return {};
}

}  // namespace logging
