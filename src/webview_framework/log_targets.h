#pragma once

#include <string_view>

// Targets of the framework layer's own log records: module paths under one root. The page shows
// every record whose target begins with the root as the runtime's (RUNTIME_TARGET_PREFIXES in
// web/src/stores/log.ts, whose tests read this file).
namespace framework::log_targets {

inline constexpr std::string_view kRoot = "webview_framework";
inline constexpr std::string_view kApplication = "webview_framework::application";
inline constexpr std::string_view kAssetServer = "webview_framework::asset_server";

}  // namespace framework::log_targets
