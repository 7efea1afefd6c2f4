#pragma once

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

// How the page's injected script and the shell talk: the isolation frame's sealed call goes to a
// script message handler as JSON text, and the answer comes back as the reply:
//   call:   {"cmd", "nonces" (base64 of the 12-byte nonces), "segmentSize", "contentType",
//            "headers" (the call's headers), "payload" (base64 of the sealed segments)}
//   answer: {"json": value} | {"bytes": base64} | {"download": {"download", "size", "partSize"}} | {"error": text}
inline constexpr const char* kIpcHandlerName = "__helper_ipc__";
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

inline constexpr std::string_view kJsonPayload = "application/json";
inline constexpr std::string_view kBytesPayload = "application/octet-stream";
// A raw payload sent ahead over the bulk lane: the sealed JSON names its upload and segment count.
inline constexpr std::string_view kUploadPayload = "application/x-helper-upload";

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

// JSON text for the page; text that is not valid UTF-8 is replaced rather than failing the answer.
std::string json_text(const nlohmann::json& value);

// The associated data of segment `index` of `count`.
std::string segment_label(std::size_t index, std::size_t count);

// Parses, opens and decodes one call message of the page; fails when it does not open or is malformed.
std::expected<InvokeRequest, std::string> parse_ipc_message(std::string_view text, const IsolationCipher& cipher,
                                                            BulkTransfers* uploads);

// The answer to one call; a raw answer from kBulkAnswerThreshold bytes is left on the bulk lane when there is one.
std::string encode_ipc_answer(CommandResult result, BulkTransfers* downloads);

}  // namespace framework
