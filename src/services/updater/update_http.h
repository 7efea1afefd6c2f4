#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

using Headers = std::map<std::string, std::string>;

// Copies `headers` and adds Accept: `accept` unless an Accept header is there already.
Headers with_accept(Headers headers, const std::string& accept);

// What came back from a GET. The body is read only for a 2xx status.
struct HttpAnswer {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // only a plain unsigned decimal counts
  std::vector<std::uint8_t> body;
};

// Hears each received piece of a 2xx body, with the answer's head already known.
using PieceObserver = std::function<void(const HttpAnswer& head, std::size_t piece_length)>;

// The failure of a download whose body cannot be held in memory.
inline constexpr std::string_view kOutOfMemory = "not enough memory for the update download";

// The most a body may hold, and the failure when a host sends more. The text is made before the
// transfer, as is every failure of the body's intake: nothing may be allocated there once memory runs short.
struct BodyCeiling {
  std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
  std::string exceeded;
};

// GET with the updater's own client: its user agent, TLS against the system's store, the usual
// connect and stall limits. Fails with the HTTP client's text, or with `ceiling.exceeded` when the
// body grows past `ceiling.bytes`.
std::expected<HttpAnswer, std::string> http_get(const std::string& url, const Headers& headers,
                                                const PieceObserver& on_piece = {}, BodyCeiling ceiling = {});

// "404 Not Found": the status with its reason phrase.
std::string status_text(long status);

// Reads a Content-Length value: an optional "+" and decimal digits, nothing else.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace updater
