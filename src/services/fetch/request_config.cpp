/*
 * Turns the JSON a page sends with a fetch call into a RequestConfig, checking the shape of each
 * field but not whether the method, URL or headers make sense. request_config_of_call picks
 * between the two ways a call can arrive and brings both to parse_request_config, which reads the
 * fields one after another through a ConfigReader. The first bad field ends the parse with its
 * message. Throughout, a field that is null counts as absent.
 */
#include "services/fetch/request_config.h"

#include <limits>

#include "text/percent_decode.h"
#include "webview_framework/bridge/arguments.h"

namespace fetch_service {
namespace {

constexpr std::string_view kKey = "clientConfig";

// Looks up fields of one configuration object and words the errors about them. It keeps a view of
// the command and a reference to the JSON, so both must outlive it.
class ConfigReader {
 public:
  ConfigReader(std::string_view command, const nlohmann::json& config) : command_(command), config_(config) {}

  std::string error(std::string_view reason) const { return framework::argument_error(command_, kKey, reason); }

  // Gives a null pointer for a missing field and for an explicit null alike. The pointer leads
  // into the configuration itself, so it is valid only as long as that is.
  const nlohmann::json* find(std::string_view field) const {
    const auto found = config_.find(field);
    if (found == config_.end() || found->is_null()) return nullptr;
    return &*found;
  }

  std::expected<std::string, std::string> text(std::string_view field) const {
    const nlohmann::json* value = find(field);
    if (value == nullptr) return std::unexpected(error("missing field `" + std::string(field) + "`"));
    if (!value->is_string()) return std::unexpected(error("field `" + std::string(field) + "` must be a string"));
    return value->get<std::string>();
  }

  // An absent field is a success holding nullopt, so callers test twice: once for the error, once
  // for the value. JSON numbers can be held as unsigned, signed or floating point, and each form
  // is tried in turn. A fraction is cut off, so 1.5 gives 1; the bound of 1e15 keeps the
  // conversion from a double within range. -1 fits none of the branches and gives the error.
  std::expected<std::optional<std::uint64_t>, std::string> optional_number(std::string_view field) const {
    const nlohmann::json* value = find(field);
    if (value == nullptr) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value->get<std::int64_t>());
    if (value->is_number_float() && value->get<double>() >= 0 && value->get<double>() < 1e15) {
      return static_cast<std::uint64_t>(value->get<double>());
    }
    return std::unexpected(error("field `" + std::string(field) + "` must be a non-negative number"));
  }

 private:
  std::string_view command_;
  const nlohmann::json& config_;
};

std::expected<std::vector<HeaderPair>, std::string> read_headers(const ConfigReader& reader) {
  std::vector<HeaderPair> headers;
  const nlohmann::json* list = reader.find("headers");
  if (list == nullptr) return headers;
  if (!list->is_array()) return std::unexpected(reader.error("field `headers` must be a list of [name, value] pairs"));
  for (const auto& pair : *list) {
    // The size is tested before the elements are indexed, since a const JSON array must not be
    // indexed past its end.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return std::unexpected(reader.error("field `headers` must be a list of [name, value] pairs"));
    }
    headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return headers;
}

// No `data` field gives nullopt, whereas an empty list gives an empty vector; the two stay
// distinct in RequestConfig::data.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> read_data(const ConfigReader& reader) {
  const nlohmann::json* list = reader.find("data");
  if (list == nullptr) return std::nullopt;
  if (!list->is_array()) return std::unexpected(reader.error("field `data` must be a list of bytes"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(list->size());
  for (const auto& value : *list) {
    // Only integers pass: 255 is taken, while 256, -1 and 12.0 are refused. An unsigned number too
    // large for a signed 64-bit integer turns negative in the conversion and is refused by the
    // same test.
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 255) {
      return std::unexpected(reader.error("field `data` must be a list of numbers from 0 to 255"));
    }
    bytes.push_back(static_cast<std::uint8_t>(value.get<std::int64_t>()));
  }
  return bytes;
}

// Accepts a bare URL text or an object with `url` and optional extras. The bare form yields a
// target with no credentials and an empty no_proxy, the same as an object that holds only `url`.
std::expected<std::optional<ProxyTarget>, std::string> read_proxy_target(const ConfigReader& reader,
                                                                         const nlohmann::json& proxy,
                                                                         std::string_view which) {
  const auto found = proxy.find(which);
  if (found == proxy.end() || found->is_null()) return std::nullopt;
  const std::string invalid = "proxy `" + std::string(which) + "` must be a URL or {url, basicAuth, noProxy}";
  if (found->is_string()) return ProxyTarget{found->get<std::string>(), std::nullopt, std::nullopt, ""};
  if (!found->is_object()) return std::unexpected(reader.error(invalid));
  ProxyTarget target;
  const auto url = found->find("url");
  if (url == found->end() || !url->is_string()) return std::unexpected(reader.error(invalid));
  target.url = url->get<std::string>();
  if (const auto no_proxy = found->find("noProxy"); no_proxy != found->end() && !no_proxy->is_null()) {
    if (!no_proxy->is_string()) return std::unexpected(reader.error(invalid));
    target.no_proxy = no_proxy->get<std::string>();
  }
  if (const auto auth = found->find("basicAuth"); auth != found->end() && !auth->is_null()) {
    // Both members are confirmed with contains first, because operator[] on a const JSON object is
    // undefined for a missing key. User name and password are therefore set together or not at
    // all.
    if (!auth->is_object() || !auth->contains("username") || !auth->contains("password") ||
        !(*auth)["username"].is_string() || !(*auth)["password"].is_string()) {
      return std::unexpected(reader.error(invalid));
    }
    target.username = (*auth)["username"].get<std::string>();
    target.password = (*auth)["password"].get<std::string>();
  }
  return target;
}

std::expected<std::optional<ProxyConfig>, std::string> read_proxy(const ConfigReader& reader) {
  const nlohmann::json* proxy = reader.find("proxy");
  if (proxy == nullptr) return std::nullopt;
  if (!proxy->is_object()) return std::unexpected(reader.error("field `proxy` must be an object"));
  ProxyConfig config;
  // Pairing each key with a pointer to its slot lets one loop fill all three. An absent key leaves
  // its slot empty, and the first malformed one fails the whole proxy setting. An empty `proxy`
  // object still gives a ProxyConfig, with no targets in it.
  for (auto [which, slot] : {std::pair{"all", &config.all}, std::pair{"http", &config.http}, std::pair{"https", &config.https}}) {
    auto target = read_proxy_target(reader, *proxy, which);
    if (!target) return std::unexpected(target.error());
    *slot = std::move(*target);
  }
  return config;
}

}  // namespace

std::expected<RequestConfig, std::string> parse_request_config(std::string_view command, const nlohmann::json& args) {
  const framework::Arguments arguments(command, args);
  const auto config = arguments.value(kKey);
  if (!config) return std::unexpected(config.error());
  // The reader is built before the object check so that this error has the same wording as the
  // field errors.
  const ConfigReader reader(command, *config);
  if (!config->is_object()) return std::unexpected(reader.error("expected a map"));

  RequestConfig result;
  auto method = reader.text("method");
  if (!method) return std::unexpected(method.error());
  result.method = std::move(*method);
  auto url = reader.text("url");
  if (!url) return std::unexpected(url.error());
  result.url = std::move(*url);
  auto headers = read_headers(reader);
  if (!headers) return std::unexpected(headers.error());
  result.headers = std::move(*headers);
  auto data = read_data(reader);
  if (!data) return std::unexpected(data.error());
  result.data = std::move(*data);

  auto connect_timeout = reader.optional_number("connectTimeout");
  if (!connect_timeout) return std::unexpected(connect_timeout.error());
  if (*connect_timeout) result.connect_timeout = std::chrono::milliseconds(**connect_timeout);
  auto max_redirections = reader.optional_number("maxRedirections");
  if (!max_redirections) return std::unexpected(max_redirections.error());
  if (*max_redirections) {
    // Too large a limit is lowered, not refused: 5000000000 becomes 2147483647, which also fits a
    // signed 32-bit integer.
    result.max_redirections = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(**max_redirections, std::numeric_limits<std::int32_t>::max()));
  }
  auto proxy = read_proxy(reader);
  if (!proxy) return std::unexpected(proxy.error());
  result.proxy = std::move(*proxy);
  // Only the presence of `danger` is recorded. An empty object counts as Given, null as Absent,
  // and the contents are not read.
  if (reader.find("danger") != nullptr) result.danger = DangerSettings::Given;
  return result;
}

std::expected<RequestConfig, std::string> request_config_of_call(std::string_view command,
                                                                 std::variant<nlohmann::json, std::vector<std::uint8_t>>& body,
                                                                 const std::map<std::string, std::string>& headers) {
  auto* raw = std::get_if<std::vector<std::uint8_t>>(&body);
  // Without raw bytes the call's JSON is the argument object, and the request body, if there is
  // one, is in its `data` list.
  if (!raw) return parse_request_config(command, std::get<nlohmann::json>(body));
  const auto header = headers.find("clientconfig");
  if (header == headers.end()) return std::unexpected(std::string("missing request configuration"));
  // The last argument turns exceptions off, so malformed text gives a discarded value, which the
  // next line tests.
  auto client_config = nlohmann::json::parse(text::percent_decode(header->second), nullptr, false);
  if (client_config.is_discarded()) return std::unexpected(std::string("the request configuration is not valid JSON"));
  // Wrapping the parsed header under the argument's key lets the same parser serve both forms,
  // with the same error texts.
  auto config = parse_request_config(command, {{"clientConfig", std::move(client_config)}});
  if (!config) return config;
  // Any `data` list counts here, even an empty one. The raw bytes are moved out only after this
  // last check, so a refused call leaves `body` as it was.
  if (config->data) return std::unexpected(std::string("the request body was given twice"));
  config->data = std::move(*raw);
  return config;
}

}  // namespace fetch_service
