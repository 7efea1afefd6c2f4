/*
 * Splits a data URL at its first comma into a media type part and a data part, then turns the data
 * into bytes. The media type is filled in where the URL leaves it out, and the data is
 * percent-decoded and, if so marked, base64-decoded.
 */
#include "services/fetch/data_url.h"

#include <optional>

#include "text/ascii.h"
#include "text/base64.h"
#include "text/percent_decode.h"

namespace fetch_service {

using text::trim;

std::expected<DataUrl, std::string> decode_data_url(std::string_view url) {
  if (url.size() < 5 || !text::equals_ignoring_ascii_case(url.substr(0, 5), "data:"))
    return std::unexpected(std::string(kDataUrlUnparsable));
  std::string_view rest = url.substr(5);
  // The fragment goes first, so a comma that stands only after the '#' does not count as the
  // separator.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  const auto comma = rest.find(',');
  if (comma == std::string_view::npos) return std::unexpected(std::string(kDataUrlUnparsable));

  std::string_view meta = trim(rest.substr(0, comma));
  bool base64 = false;
  // Only the last parameter can be the marker: "text/plain;charset=utf-8;base64" is base64 with
  // the type "text/plain;charset=utf-8".
  if (const auto semicolon = meta.rfind(';'); semicolon != std::string_view::npos &&
                                              text::equals_ignoring_ascii_case(trim(meta.substr(semicolon + 1)), "base64")) {
    base64 = true;
    meta = trim(meta.substr(0, semicolon));
  }
  std::string media_type(meta);
  // Parameters without a type keep their place: ";charset=utf-8" becomes
  // "text/plain;charset=utf-8".
  if (media_type.starts_with(';')) media_type = "text/plain" + media_type;
  if (media_type.find('/') == std::string::npos) media_type = "text/plain;charset=US-ASCII";

  const std::string unescaped = text::percent_decode(rest.substr(comma + 1));
  std::vector<std::uint8_t> body(unescaped.begin(), unescaped.end());
  if (base64) {
    // Works on the unescaped text, so padding written as "%3D" is already '=' here.
    auto decoded = text::forgiving_base64_decode(unescaped);
    if (!decoded) return std::unexpected(std::string(kDataUrlUndecodable));
    body = std::move(*decoded);
  }
  return DataUrl{std::move(media_type), std::move(body)};
}

}  // namespace fetch_service
