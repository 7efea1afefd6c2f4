/*
 * Turns a request path of the page scheme into a response from the embedded assets. serve_asset()
 * first resolves the path to a key, falling back to HTML pages, then decompresses that asset and
 * picks its content type from the extension or the bytes. HTML responses also get a content
 * security policy built from the hashes of the page that was found. No state is kept between
 * requests.
 */
#include "asset_server.h"

#include <glib.h>

#include "content_security_policy.h"
#include "log_targets.h"
#include "logging/log.h"
#include "text/percent_decode.h"

namespace framework {

namespace {

constexpr std::string_view kLogTarget = log_targets::kAssetServer;

std::string_view extension_of(std::string_view key) {
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // A dot before the last slash belongs to a folder name: "v1.2/readme" has no extension,
  // "v1.2/app.js" has "js".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

// The decoded request path; invalid UTF-8 in it becomes U+FFFD.
std::string decode_request_path(std::string_view text) {
  const std::string bytes = text::percent_decode(text);
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

}  // namespace

std::optional<std::string> resolve_asset_key(const AssetTable& table, std::string_view request_path) {
  // The query and fragment are cut before decoding, so an encoded %3F stays part of the name.
  // "/settings/?tab=1" becomes "/settings" and then the key "settings"; "/" becomes empty and so
  // "index.html".
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = decode_request_path(path);
  std::string key = decoded.empty() ? "index.html" : (decoded.starts_with('/') ? decoded.substr(1) : decoded);
  if (table.contains(key)) return key;

  const std::string html = key + ".html";
  logging::debug(kLogTarget, "Asset `" + key + "` not found; fallback to " + key + ".html");
  if (table.contains(html)) return html;
  const std::string index = key + "/index.html";
  logging::debug(kLogTarget, "Asset `" + key + "` not found; fallback to " + key + "/index.html");
  if (table.contains(index)) return index;
  logging::debug(kLogTarget, "Asset `" + key + "` not found; fallback to index.html");
  // Any unmatched path ends here, a missing image as much as a route of the page's own router, so
  // a mistyped asset name is answered with the index page.
  if (table.contains("index.html")) return std::string("index.html");
  return std::nullopt;
}

std::string content_type_for(std::string_view key, const std::vector<std::uint8_t>& body) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},  {"htm", "text/html"},   {"js", "text/javascript"},   {"mjs", "text/javascript"},
      {"css", "text/css"},    {"json", "application/json"}, {"svg", "image/svg+xml"}, {"png", "image/png"},
      {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"gif", "image/gif"},        {"ico", "image/vnd.microsoft.icon"},
      {"webp", "image/webp"}, {"woff", "font/woff"},  {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
      {"otf", "font/otf"},    {"eot", "application/vnd.ms-fontobject"}, {"txt", "text/plain"}, {"wasm", "application/wasm"},
  };
  const auto extension = extension_of(key);
  for (const auto& [ext, type] : kTypes)
    if (g_ascii_strcasecmp(std::string(ext).c_str(), std::string(extension).c_str()) == 0) return std::string(type);
  // Unknown names: let the content decide between text and binary.
  const bool text = g_utf8_validate(reinterpret_cast<const gchar*>(body.data()), static_cast<gssize>(body.size()), nullptr);
  return text ? "text/plain" : "application/octet-stream";
}

std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view request_path,
                                         const AssetServerOptions& options) {
  const auto key = resolve_asset_key(table, request_path);
  if (!key) return std::nullopt;
  auto body = table.get(*key);
  // A key can be present and still yield nothing, when its stream doesn't decompress.
  if (!body) return std::nullopt;
  AssetResponse response;
  response.content_type = content_type_for(*key, *body);
  response.body = std::move(*body);
  if (response.content_type == "text/html") {
    std::string html(response.body.begin(), response.body.end());
    // The hashes are looked up by the resolved key, so a route that fell back to index.html gets
    // that page's hashes. The body is written back from `html` afterwards, so a change made to
    // that string in the call reaches the page.
    response.content_security_policy = policy_for_page(options.policy, html, table.hashes_for(*key), options.frame_source,
                                                         options.connect_source);
    response.body.assign(html.begin(), html.end());
  }
  return response;
}

}  // namespace framework
