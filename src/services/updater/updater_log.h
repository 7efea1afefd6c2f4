#pragma once

#include <string_view>

#include "logging/log.h"

namespace updater {

// The updater's own log target; the page counts it among the framework's records.
inline constexpr std::string_view kLogTarget = "webview_framework::updater";

inline void log_debug(std::string_view message) { logging::debug(kLogTarget, message); }
inline void log_info(std::string_view message) { logging::info(kLogTarget, message); }
inline void log_warn(std::string_view message) { logging::warn(kLogTarget, message); }
inline void log_error(std::string_view message) { logging::error(kLogTarget, message); }

}  // namespace updater
