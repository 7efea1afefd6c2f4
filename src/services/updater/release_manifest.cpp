/*
 * Turns the JSON of an update endpoint into a ReleaseManifest and picks the package to install
 * from it. read_release_manifest reads version, notes and date first, then either the `platforms`
 * map or a single top-level package, so a manifest it returns is filled in one of the two forms
 * only. Reading stops at the first error, which comes back as text. choose_package works on the
 * finished manifest alone.
 */
#include "release_manifest.h"

#include <curl/curl.h>

#include <memory>

namespace updater {
namespace {

constexpr const char* kTarget = "linux";
constexpr const char* kArch = "x86_64";
constexpr const char* kBundleType = "deb";

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string wrong_type(std::string_view name, std::string_view expected) {
  return "invalid type for `" + std::string(name) + "`: expected " + std::string(expected);
}

// Lets libcurl parse the text without fetching anything. With flags 0 it takes only an absolute
// URL whose scheme it supports, so a bare `package.deb` is refused.
std::expected<void, std::string> check_url(const std::string& text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return std::unexpected("out of memory");
  if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK)
    return std::unexpected("invalid `url` " + text + ": " + curl_url_strerror(code));
  return {};
}

// The result has two layers: an error for a value that is not a string, an empty optional for a
// field that is absent or null, else the text. Callers test the outer layer first and decide
// themselves whether an absent field matters.
std::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) return std::unexpected(wrong_type(name, "a string"));
  return found->get<std::string>();
}

std::expected<ReleasePackage, std::string> read_package(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::unexpected(wrong_type("platforms", "an object of {url, signature} objects"));
  auto url = optional_text(entry, "url");
  if (!url) return std::unexpected(url.error());
  if (!*url) return std::unexpected(missing_field("url"));
  auto signature = optional_text(entry, "signature");
  if (!signature) return std::unexpected(signature.error());
  if (!*signature) return std::unexpected(missing_field("signature"));
  // Checked after both fields are known to be there, so a missing signature is reported before a
  // bad URL.
  if (auto valid = check_url(**url); !valid) return std::unexpected(valid.error());
  return ReleasePackage{std::move(**url), std::move(**signature)};
}

}  // namespace

std::expected<ReleaseManifest, std::string> read_release_manifest(const nlohmann::json& json) {
  if (!json.is_object()) return std::unexpected("invalid type: expected a JSON object");
  ReleaseManifest manifest;

  auto version_text = optional_text(json, "version");
  if (!version_text) return std::unexpected(version_text.error());
  if (!*version_text) return std::unexpected(missing_field("version"));
  // A view into version_text, which has to outlive it. Each leading v goes, so `v1.4.0` is parsed
  // as `1.4.0`; the strict parser would refuse the letter.
  std::string_view version = **version_text;
  while (version.starts_with('v')) version.remove_prefix(1);
  auto version_parsed = parse_semantic_version(version);
  if (!version_parsed) return std::unexpected(version_parsed.error());
  manifest.version = std::move(*version_parsed);

  auto notes = optional_text(json, "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = std::move(*notes);

  auto pub_date = optional_text(json, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  if (*pub_date) {
    auto parsed = parse_rfc3339(**pub_date);
    if (!parsed) return std::unexpected(parsed.error());
    manifest.pub_date = std::move(*parsed);
  }

  const auto platforms = json.find("platforms");
  // An empty object still selects this form: the manifest then holds no package, a top-level `url`
  // is ignored and choose_package reports the failure.
  if (platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return std::unexpected(wrong_type("platforms", "an object"));
    // One bad entry fails the whole manifest, even when it belongs to a platform that
    // choose_package does not look for.
    for (const auto& [key, entry] : platforms->items()) {
      auto package = read_package(entry);
      if (!package) return std::unexpected(package.error());
      manifest.platforms.emplace(key, std::move(*package));
    }
    return manifest;
  }

  auto url = optional_text(json, "url");
  if (!url) return std::unexpected(url.error());
  if (!*url) return std::unexpected("the `url` field was not set on the updater response");
  auto signature = optional_text(json, "signature");
  if (!signature) return std::unexpected(signature.error());
  if (!*signature) return std::unexpected("the `signature` field was not set on the updater response");
  if (auto valid = check_url(**url); !valid) return std::unexpected(valid.error());
  manifest.any_platform = ReleasePackage{std::move(**url), std::move(**signature)};
  return manifest;
}

std::expected<ReleasePackage, std::string> choose_package(const ReleaseManifest& manifest,
                                                          const std::function<void(const std::string&)>& on_search) {
  if (manifest.any_platform) return *manifest.any_platform;
  const std::string keys[] = {std::string(kTarget) + "-" + kArch + "-" + kBundleType, std::string(kTarget) + "-" + kArch};
  for (const auto& key : keys) {
    on_search(key);
    if (const auto found = manifest.platforms.find(key); found != manifest.platforms.end()) return found->second;
  }
  std::string tried = "[";
  // Only the bare bracket has size 1, so the first key gets no comma: the text grows to
  // `["linux-x86_64-deb"` and then `["linux-x86_64-deb", "linux-x86_64"`. The closing bracket
  // comes with the message.
  for (const auto& key : keys) tried += (tried.size() > 1 ? ", \"" : "\"") + key + "\"";
  return std::unexpected("None of the fallback platforms `" + tried + "]` were found in the response `platforms` object");
}

}  // namespace updater
