#pragma once

#include <expected>
#include <string>

#include "build_config.h"
#include "webview_framework/manifest.h"

namespace helper {

inline constexpr const char* kProductName = "TESK Helper";
inline constexpr const char* kVersion = build_config::kAppVersion;
// The URL scheme of the platform's edit links.
inline constexpr const char* kDeepLinkScheme = "rariravivo";
inline constexpr const char* kContentSecurityPolicy = "default-src 'self'; style-src 'self' 'unsafe-inline'";

// The program's description of itself: straight-line construction, no file read at run time.
// Fails only when the isolation key cannot be made.
std::expected<framework::AppManifest, std::string> generate_manifest(const framework::AssetTable& page_assets);

// The updater's endpoint list and public key. Defined apart from the rest of the program so a
// test build can carry its own update host and key (updater_configuration.cpp).
nlohmann::json updater_configuration();

}  // namespace helper

// Generated at build time from the page's build output.
namespace embedded_assets {
const framework::AssetTable& page();
const framework::AssetTable& isolation();
}
