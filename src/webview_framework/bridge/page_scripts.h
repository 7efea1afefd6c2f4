#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "webview_framework/manifest.h"

namespace framework {

inline constexpr const char* kIsolationFrameId = "__helper_isolation__";

class Bridge;

// Puts the bridge object into every page load of `web_view`'s top frame, before the page's script,
// and hands the page's call messages to `bridge`.
void install_bridge_script(WebKitWebView* web_view, const AppManifest& manifest, const std::string& window_label,
                           Bridge& bridge);

// The isolation frame's page with this run's origin, key and serialiser filled in.
std::string fill_isolation_page(std::string html, const IsolationCipher& cipher);

}  // namespace framework
