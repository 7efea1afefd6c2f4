/*
 * Chooses one request's proxy from the URL's scheme and the variables that the caller's lookup
 * returns.
 */
#include "http_client/proxy_settings.h"

#include <initializer_list>

#include "text/ascii.h"

namespace http_client {
namespace {

std::string url_scheme(std::string_view url) {
  const auto end = url.find("://");
  // A URL without "://" gets an empty scheme, so only the all_proxy pair can supply its proxy.
  if (end == std::string_view::npos) return {};
  return text::ascii_lower(url.substr(0, end));
}

std::string first_set(const EnvironmentLookup& lookup, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = lookup(name);
    // With https_proxy="" and HTTPS_PROXY="p" the loop moves on and answers "p".
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

ProxySettings proxy_from_environment(std::string_view url, const EnvironmentLookup& lookup) {
  ProxySettings settings;
  const std::string scheme = url_scheme(url);
  if (scheme == "https") {
    settings.proxy = first_set(lookup, {"https_proxy", "HTTPS_PROXY"});
  } else if (scheme == "http") {
    settings.proxy = first_set(lookup, {"http_proxy", "HTTP_PROXY"});
  }
  // Also reached for other schemes, which have no variable pair of their own.
  if (settings.proxy.empty()) settings.proxy = first_set(lookup, {"all_proxy", "ALL_PROXY"});
  settings.no_proxy = first_set(lookup, {"no_proxy", "NO_PROXY"});
  return settings;
}

}  // namespace http_client
