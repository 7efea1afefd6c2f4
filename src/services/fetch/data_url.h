#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace fetch_service {

struct DataUrl {
  std::string media_type;  // as the URL gives it, or "text/plain;charset=US-ASCII" when it gives none
  std::vector<std::uint8_t> bytes;
};

inline constexpr std::string_view kDataUrlUnparsable = "failed to process data url";
inline constexpr std::string_view kDataUrlUndecodable = "failed to decode data url into bytes";

// Decodes "data:[<media type>][;base64],<data>"; a fragment is ignored.
std::expected<DataUrl, std::string> decode_data_url(std::string_view url);

}  // namespace fetch_service
