#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_operations.h"

namespace file_service {

// write-file's inputs once taken apart: the path text as the page wrote it, the options and the bytes.
// `bytes` views the raw body (no copy of a large file) or the storage the caller passed.
struct WriteFileRequest {
  std::string path;
  WriteOptions options;
  std::span<const std::uint8_t> bytes;
};

// The body is raw bytes or a JSON array of numbers 0-255 ("unexpected invoke body" otherwise); the
// `path` header is percent-encoded ("missing file path", "path is not a valid UTF-8"); an absent or
// unreadable `options` header leaves the defaults.
std::expected<WriteFileRequest, std::string> parse_write_file_request(
    const std::variant<nlohmann::json, Bytes>& body, const std::map<std::string, std::string>& headers,
    Bytes& storage);

// The write options the page may send; unknown members and wrong types leave the defaults.
WriteOptions parse_write_options(std::string_view json_text);

}  // namespace file_service
