/*
 * Forwards records to a single process-wide sink held in an atomic pointer.
 */
#include "logging/log.h"

#include <atomic>

namespace logging {
namespace {

std::atomic<RecordSink*> installed_sink{nullptr};

}  // namespace

void write(Level level, std::string_view target, std::string_view message) {
  if (RecordSink* sink = installed_sink.load(std::memory_order_acquire)) sink->log(level, target, message);
}

bool install_sink(RecordSink* sink) {
  RecordSink* none = nullptr;
  // Succeeds only while the pointer is null; the release half pairs with the acquire load in
  // write.
  return installed_sink.compare_exchange_strong(none, sink, std::memory_order_acq_rel);
}

}  // namespace logging
