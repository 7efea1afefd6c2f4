#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "asset_table.h"
#include "bridge/isolation_cipher.h"
#include "permissions/permission_authority.h"

#include <memory>
#include <optional>

namespace framework {

struct WindowConfig {
  std::string label;
  std::string page;  // asset key the window opens
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool centered = true;
  bool create_at_start = true;
};

struct SecurityConfig {
  std::string content_security_policy;
};

// Raw, non-premultiplied RGBA pixels, rows top to bottom.
struct RgbaIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> pixels;
};

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
  std::string text;
};

struct PackageInfo {
  std::string product_name;
  SemanticVersion version;
  std::string crate_name;  // internal package name, also the shell's log target
};

// The frame every page message passes through, with its own assets and this run's key.
struct IsolationPattern {
  const AssetTable* assets = nullptr;
  std::string scheme;  // "isolation-<uuid>"
  std::optional<IsolationCipher> cipher;
};

// Everything the program knows about itself, built once at start-up and read-only afterwards.
struct AppManifest {
  std::string identifier;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  nlohmann::json service_config = nlohmann::json::object();  // per service name
  const AssetTable* assets = nullptr;
  RgbaIcon default_window_icon;
  IsolationPattern isolation;
  std::shared_ptr<const permissions::PermissionAuthority> authority;
};

}  // namespace framework
