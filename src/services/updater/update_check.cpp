/*
 * Asks a list of endpoints, in order, for the latest release and reports an update only when its
 * version is higher than the current one. For each endpoint the placeholders are filled in, the
 * URL is checked and the answer fetched; the first readable manifest ends the search. An empty
 * result means there is nothing newer, while an error means the check itself failed. Some failures
 * move on to the next endpoint and others end the check at once.
 */
#include "update_check.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "updater_log.h"

namespace updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a value is not scanned again and the loop ends
  // even if it contained the placeholder.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
}

std::string percent_encoded(std::string_view text) {
  std::unique_ptr<char, decltype(&curl_free)> escaped(curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())),
                                                      &curl_free);
  // The escaped text belongs to libcurl and is released with curl_free; if escaping fails, the
  // plain text is used.
  return escaped ? std::string(escaped.get()) : std::string(text);
}

std::expected<void, std::string> check_url(const std::string& text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return std::unexpected("out of memory");
  if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK)
    return std::unexpected(curl_url_strerror(code));
  return {};
}

}  // namespace

void default_certificate_environment() {
  // Without overwrite, an existing value stays as it is.
  setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 0);
  setenv("SSL_CERT_DIR", "/etc/ssl/certs", 0);
}

std::string endpoint_url(std::string endpoint, const SemanticVersion& current) {
  const std::string version = current.text();
  // An endpoint may hold its braces percent-encoded or plain. Only the encoded form gets an
  // encoded version: 1.2.0+3 goes in as `1.2.0%2B3` there and unchanged in the plain form.
  const std::pair<std::string_view, std::string> placeholders[] = {
      {"%7B%7Bcurrent_version%7D%7D", percent_encoded(version)},
      {"%7B%7Btarget%7D%7D", "linux"},
      {"%7B%7Barch%7D%7D", "x86_64"},
      {"%7B%7Bbundle_type%7D%7D", "deb"},
      {"{{current_version}}", version},
      {"{{target}}", "linux"},
      {"{{arch}}", "x86_64"},
      {"{{bundle_type}}", "deb"},
  };
  for (const auto& [placeholder, value] : placeholders) replace_all(endpoint, placeholder, value);
  return endpoint;
}

std::expected<std::optional<OfferedUpdate>, std::string> check_for_update(const std::vector<std::string>& endpoints,
                                                                         const SemanticVersion& current) {
  const Headers headers = with_accept({}, "application/json");
  default_certificate_environment();

  std::optional<std::string> last_error;
  std::optional<ReleaseManifest> manifest;
  nlohmann::json raw_json;
  for (const auto& endpoint : endpoints) {
    const std::string url = endpoint_url(endpoint, current);
    // A malformed endpoint ends the whole check, even if later ones are usable.
    if (auto valid = check_url(url); !valid) return std::unexpected(valid.error());
    log_debug("checking for updates " + url);
    auto answer = http_get(url, headers);
    if (!answer) {
      log_error("failed to check for updates: " + answer.error());
      last_error = answer.error();
      continue;
    }
    // This answer settles the check: later endpoints are not asked and an earlier endpoint's error
    // is dropped.
    if (answer->status == 204) {
      log_debug("update endpoint returned 204 No Content");
      return std::nullopt;
    }
    // last_error stays as it was, so after a connection error and then a 500 the caller gets the
    // connection error; with 500 answers alone it gets the general message below.
    if (answer->status < 200 || answer->status > 299) {
      log_error("update endpoint did not respond with a successful status code");
      continue;
    }
    // The last argument turns exceptions off, so bad input gives a discarded value. That ends the
    // check, whereas valid JSON that is no usable manifest only moves on to the next endpoint.
    auto json = nlohmann::json::parse(answer->body.begin(), answer->body.end(), nullptr, false);
    if (json.is_discarded()) return std::unexpected("error decoding response body: the update response is not JSON");
    log_debug("update response: " + json.dump());
    auto read = read_release_manifest(json);
    if (!read) {
      log_error("failed to deserialize update response: " + read.error());
      last_error = read.error();
      continue;
    }
    log_debug("parsed release response " + json.dump());
    // Without this, an earlier endpoint's failure would still be returned after the loop despite
    // the manifest found here.
    last_error.reset();
    manifest = std::move(*read);
    raw_json = std::move(json);
    break;
  }
  if (last_error) return std::unexpected(*last_error);
  // Also reached when the endpoint list is empty.
  if (!manifest) return std::unexpected("Could not fetch a valid release JSON from the remote");

  const bool newer = compare_versions(manifest->version, current) > 0;
  // The package is chosen even for an older release, so a manifest without one always fails.
  auto package = choose_package(*manifest, [](const std::string& key) {
    log_debug("Searching for updater target '" + key + "' in release data");
  });
  if (!package) return std::unexpected(package.error());
  if (!newer) return std::nullopt;
  // Version and date are written anew from their parsed values, so `v1.4.0` is offered as `1.4.0`;
  // raw_json keeps the values as the endpoint sent them.
  return OfferedUpdate{
      .version = manifest->version.text(),
      .date = manifest->pub_date ? std::optional(format_rfc3339(*manifest->pub_date)) : std::nullopt,
      .body = manifest->notes,
      .raw_json = std::move(raw_json),
      .package = std::move(*package),
      .headers = {},
  };
}

}  // namespace updater
