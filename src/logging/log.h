#pragma once

#include <string_view>

// The native side's logging entry point, below every layer that logs: each record goes to the sink
// that the log service installs at start-up (its targets: the page, standard output, the log file).
namespace logging {

// Numbers match the page's LogEventPayload levels.
enum class Level { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

void write(Level level, std::string_view target, std::string_view message);

// Where records go; until one is installed they are dropped.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void log(Level level, std::string_view target, std::string_view message) = 0;
};

// Installs the process's sink, once: it is never removed or destroyed, so records logged during
// static destruction stay safe. False when a sink is installed already.
bool install_sink(RecordSink* sink);

inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }

}  // namespace logging
