#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace http_client {

// What libcurl is told about proxies for one request. Both fields are always set, so libcurl
// never reads the environment on its own (it ignores upper-case HTTP_PROXY, which we honour).
struct ProxySettings {
  std::string proxy;     // "" means a direct connection.
  std::string no_proxy;  // Comma-separated hosts that bypass the proxy; "" means none.

  bool operator==(const ProxySettings&) const = default;
};

using EnvironmentLookup = std::function<const char*(const char* name)>;

// Picks the proxy for the URL's scheme from HTTP_PROXY / HTTPS_PROXY, then ALL_PROXY, plus
// NO_PROXY; each name is tried in lower case first, and empty values count as unset.
ProxySettings proxy_from_environment(std::string_view url, const EnvironmentLookup& lookup);

}  // namespace http_client
