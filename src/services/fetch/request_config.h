#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/fetch/header_rules.h"

namespace fetch_service {

struct ProxyTarget {
  std::string url;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::string no_proxy;
};

// The page's own proxies, which replace those of the environment.
struct ProxyConfig {
  std::optional<ProxyTarget> all;
  std::optional<ProxyTarget> http;
  std::optional<ProxyTarget> https;
};

enum class DangerSettings { Absent, Given };

// The fetch command's `clientConfig`.
struct RequestConfig {
  std::string method;
  std::string url;
  std::vector<HeaderPair> headers;
  std::optional<std::vector<std::uint8_t>> data;
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::uint32_t> max_redirections;
  std::optional<ProxyConfig> proxy;
  DangerSettings danger = DangerSettings::Absent;
};

// Reads the argument object {clientConfig}; shape errors carry the bridge's argument text.
std::expected<RequestConfig, std::string> parse_request_config(std::string_view command, const nlohmann::json& args);

// The fetch command's configuration from the whole call. A large body comes as the call's raw bytes,
// taken over from `body` without a copy, with the rest of the configuration in the `clientconfig`
// header (percent-encoded JSON); a small one inside {clientConfig} as a list of numbers.
std::expected<RequestConfig, std::string> request_config_of_call(std::string_view command,
                                                                 std::variant<nlohmann::json, std::vector<std::uint8_t>>& body,
                                                                 const std::map<std::string, std::string>& headers);

}  // namespace fetch_service
