#pragma once

#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "invoke.h"
#include "isolation_cipher.h"
#include "webview_framework/bulk_transfer/bulk_transfers.h"

namespace framework {

// How the page's injected script and the shell talk: a POST of the sealed payload to
// <page origin>/__ipc__/<command>, the answer in the response.
inline constexpr std::string_view kIpcPathPrefix = "/__ipc__/";
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

inline constexpr const char* kNoncesHeader = "Helper-Nonces";             // base64 of the segments' 12-byte nonces
inline constexpr const char* kSegmentSizeHeader = "Helper-Segment-Size";  // plaintext bytes per segment
inline constexpr const char* kPayloadTypeHeader = "Helper-Payload-Type";  // JSON text or raw bytes
inline constexpr const char* kCallHeadersHeader = "Helper-Call-Headers";  // base64 of the call's headers as JSON
inline constexpr std::string_view kJsonPayload = "application/json";
inline constexpr std::string_view kBytesPayload = "application/octet-stream";
// A raw payload sent ahead over the bulk lane: the sealed JSON names its upload and segment count.
inline constexpr std::string_view kUploadPayload = "application/x-helper-upload";
// A large raw answer left on the bulk lane: the JSON answer names the download and its size.
inline constexpr std::string_view kDownloadAnswer = "application/x-helper-download";

// A payload is sealed in segments of `segment_size` plaintext bytes, each with its own nonce and
// "<index>/<count>" as associated data, so large bodies are encrypted in parallel and no segment
// can be dropped or moved.
struct SealedPayload {
  std::vector<std::array<std::uint8_t, IsolationCipher::kNonceSize>> nonces;
  std::size_t segment_size = 0;
  std::string_view content_type;
  std::span<const std::uint8_t> sealed;
};

// Opens and parses one call; fails when any segment does not decrypt or the content is malformed.
// A call whose raw payload came over the bulk lane takes it from `uploads` (none: refused).
std::expected<InvokeRequest, std::string> decode_ipc_call(std::string command, const SealedPayload& payload,
                                                          const nlohmann::json& call_headers,
                                                          const IsolationCipher& cipher,
                                                          BulkTransfers* uploads = nullptr);

// The associated data of segment `index` of `count`.
std::string segment_label(std::size_t index, std::size_t count);

// Reads, opens and parses one call of the page's scheme; fails when it does not open or is malformed.
std::expected<InvokeRequest, std::string> read_ipc_request(WebKitURISchemeRequest* request,
                                                           const IsolationCipher& cipher, BulkTransfers* uploads);

// Answers one call; a raw answer from kBulkThreshold bytes is left on the bulk lane when there is one.
void finish_ipc_request(WebKitURISchemeRequest* request, CommandResult result, BulkTransfers* downloads);

}  // namespace framework
