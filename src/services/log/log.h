#pragma once

#include <string_view>

// The native side's logging entry point: every record goes to the configured log targets.
namespace logging {

// Numbers match the page's LogEventPayload levels.
enum class Level { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

void write(Level level, std::string_view target, std::string_view message);

inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }

}  // namespace logging
