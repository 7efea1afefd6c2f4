#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asset_table.h"

namespace framework {

struct AssetResponse {
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // HTML pages only
};

struct AssetServerOptions {
  std::string_view policy;        // the configured content security policy
  std::string_view frame_source;  // the isolation frame's origin for default-src, or empty
  std::string_view connect_source;  // the bulk lane's origin for connect-src, or empty
};

// Resolves a request path of the page scheme to an asset, with the router fallbacks, and prepares
// the response. Nothing when no asset (not even index.html) can be served.
std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view request_path,
                                         const AssetServerOptions& options);

// The asset key a request path resolves to, logging each fallback taken.
std::optional<std::string> resolve_asset_key(const AssetTable& table, std::string_view request_path);

std::string content_type_for(std::string_view key, const std::vector<std::uint8_t>& body);

}  // namespace framework
