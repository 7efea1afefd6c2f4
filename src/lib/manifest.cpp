/*
 * Builds the application manifest in one pass from compile-time constants, the caller's page
 * assets, a new isolation key and the permission grants. The sole early return passes on the error
 * of a failed key generation.
 */
#include "manifest.h"

#include "build_config.h"
#include "base_directories/directory_resolver.h"
#include "webview_framework/permissions/main_window_grant.h"

// The window icon's raw pixels, embedded from icons/32x32.rgba.
asm(".section .rodata\n.global helper_window_icon_rgba\nhelper_window_icon_rgba:\n.incbin \"" HELPER_WINDOW_ICON "\"\n.previous");
extern "C" const std::uint8_t helper_window_icon_rgba[];

namespace helper {

std::expected<framework::AppManifest, std::string> generate_manifest(const framework::AssetTable& page_assets) {
  framework::AppManifest manifest;
  manifest.identifier = build_config::kAppIdentifier;
  manifest.windows.push_back({
      .label = "main",
      .page = "index.html",
      .title = kProductName,
      .width = 1024,
      .height = 768,
      .min_width = 820,
      .min_height = 400,
      .centered = true,
      .create_at_start = true,
  });
  manifest.security.content_security_policy = kContentSecurityPolicy;
  // The nested pairs become the JSON object {"desktop": {"schemes": ["rariravivo"]}}, the shape in
  // which the deep-link service looks up its schemes.
  manifest.service_config["deep-link"] = {{"desktop", {{"schemes", {kDeepLinkScheme}}}}};
  manifest.service_config["updater"] = updater_configuration();
  manifest.package = {.product_name = kProductName, .version = {build_config::kAppVersionMajor, build_config::kAppVersionMinor, build_config::kAppVersionPatch, kVersion}, .crate_name = "helper"};
  // Stores just the address, so the table must outlive the manifest.
  manifest.assets = &page_assets;
  // 32 x 32 pixels at four bytes each make 4096 bytes; the array is declared without a size, so
  // the embedded file must hold that many.
  manifest.default_window_icon = {32, 32, {helper_window_icon_rgba, 32 * 32 * 4}};

  auto cipher = framework::IsolationCipher::generate();
  if (!cipher) return std::unexpected(cipher.error());
  manifest.isolation = {&embedded_assets::isolation(), std::string("isolation-") + build_config::kIsolationSchemeUuid,
                        std::move(*cipher)};
  manifest.authority = std::make_shared<const permissions::PermissionAuthority>(
      permissions::main_window_grant(), base_directories::DirectoryResolver::for_this_process());
  return manifest;
}

}  // namespace helper
