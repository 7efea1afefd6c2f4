#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <string>
#include <string_view>

#include "invoke.h"
#include "isolation_cipher.h"

namespace framework {

// How the page's injected script and the shell talk: a POST of the encrypted payload to
// <page origin>/__ipc__/<command>, the answer in the response.
inline constexpr std::string_view kIpcPathPrefix = "/__ipc__/";
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

inline constexpr const char* kNonceHeader = "Helper-Nonce";                // base64 of the 12-byte nonce
inline constexpr const char* kPayloadTypeHeader = "Helper-Payload-Type";   // JSON text or raw bytes
inline constexpr const char* kCallHeadersHeader = "Helper-Call-Headers";   // base64 of the call's headers as JSON
inline constexpr std::string_view kJsonPayload = "application/json";
inline constexpr std::string_view kBytesPayload = "application/octet-stream";

// Decrypts and parses one call; fails when it does not decrypt or is malformed.
std::expected<InvokeRequest, std::string> read_ipc_request(WebKitURISchemeRequest* request,
                                                           const IsolationCipher& cipher);
// Parses the pieces of a call, once they are read from the request.
std::expected<InvokeRequest, std::string> decode_ipc_call(std::string_view command_path, std::string_view nonce_base64,
                                                          std::string_view payload_type,
                                                          std::string_view call_headers_base64,
                                                          const Bytes& sealed, const IsolationCipher& cipher);

void finish_ipc_request(WebKitURISchemeRequest* request, CommandResult result);

}  // namespace framework
