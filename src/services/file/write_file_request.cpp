/*
 * Turns the body and headers of a write-file call into a WriteFileRequest. The body is checked
 * first, then the path header, then the options, so a call wrong in several ways reports the first
 * of them. The resulting bytes point into body or storage, so both must outlive the request.
 */
#include "write_file_request.h"

#include <glib.h>

#include "text/percent_decode.h"

namespace file_service {

namespace {

std::expected<std::span<const std::uint8_t>, std::string> body_bytes(const std::variant<nlohmann::json, Bytes>& body,
                                                                     Bytes& bytes) {
  // A raw body is viewed in place and storage stays untouched.
  if (const auto* raw = std::get_if<Bytes>(&body)) return std::span<const std::uint8_t>(*raw);
  const auto& json = std::get<nlohmann::json>(body);
  if (!json.is_array()) return std::unexpected(std::string("unexpected invoke body"));
  bytes.clear();
  bytes.reserve(json.size());
  for (const auto& element : json) {
    // Refuses 1.0, -1 and 256 alike; an unsigned number beyond the int64 range turns negative in
    // the conversion and fails too.
    if (!element.is_number_integer() || element.get<std::int64_t>() < 0 || element.get<std::int64_t>() > 255)
      return std::unexpected(std::string("unexpected invoke body"));
    bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
  }
  return std::span<const std::uint8_t>(bytes);
}

void read_bool(const nlohmann::json& object, const char* key, bool& target) {
  const auto found = object.find(key);
  if (found != object.end() && found->is_boolean()) target = found->get<bool>();
}

}  // namespace

WriteOptions parse_write_options(std::string_view json_text) {
  WriteOptions options;
  // With exceptions off, malformed text gives a discarded value, which the next line turns into
  // the defaults.
  const auto json = nlohmann::json::parse(json_text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return options;
  read_bool(json, "append", options.append);
  read_bool(json, "create", options.create);
  read_bool(json, "createNew", options.create_new);
  // The limit is octal: 420 (0644) is taken, while 4096, -1 or "0644" leaves the default mode.
  if (const auto mode = json.find("mode"); mode != json.end() && mode->is_number_unsigned() &&
                                           mode->get<std::uint64_t>() <= 07777) {
    options.mode = static_cast<std::uint32_t>(mode->get<std::uint64_t>());
  }
  return options;
}

std::expected<WriteFileRequest, std::string> parse_write_file_request(
    const std::variant<nlohmann::json, Bytes>& body, const std::map<std::string, std::string>& headers,
    Bytes& storage) {
  const auto bytes = body_bytes(body, storage);
  if (!bytes) return std::unexpected(bytes.error());
  const auto path_header = headers.find("path");
  if (path_header == headers.end()) return std::unexpected(std::string("missing file path"));
  std::string path = text::percent_decode(path_header->second);
  // Checked after decoding, since escapes such as %FF can produce bytes that are not UTF-8. With
  // the length given, a NUL byte is refused as well.
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr))
    return std::unexpected(std::string("path is not a valid UTF-8"));
  WriteOptions options;
  if (const auto found = headers.find("options"); found != headers.end()) options = parse_write_options(found->second);
  return WriteFileRequest{std::move(path), options, *bytes};
}

}  // namespace file_service
