#include "bridge_protocol.h"

#include <libsoup/soup.h>

#include "webview_framework/asset_server.h"

namespace framework {

namespace {

std::expected<Bytes, std::string> decode_base64(std::string_view text) {
  gsize size = 0;
  guchar* decoded = g_base64_decode(std::string(text).c_str(), &size);
  Bytes bytes(decoded, decoded + size);
  g_free(decoded);
  return bytes;
}

Bytes read_body(WebKitURISchemeRequest* request) {
  Bytes body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const gssize read = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (read <= 0) break;
    body.insert(body.end(), chunk, chunk + read);
  }
  g_object_unref(stream);
  return body;
}

std::string header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

void finish(WebKitURISchemeRequest* request, guint status, const char* content_type, Bytes body) {
  auto* owned = new Bytes(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             +[](gpointer data) { delete static_cast<Bytes*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  // The page reads the type from the headers, which custom-scheme responses only carry when set here.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

std::expected<InvokeRequest, std::string> decode_ipc_call(std::string_view command_path, std::string_view nonce_base64,
                                                          std::string_view payload_type,
                                                          std::string_view call_headers_base64,
                                                          const Bytes& sealed, const IsolationCipher& cipher) {
  InvokeRequest call;
  call.command = percent_decode(command_path.substr(0, command_path.find_first_of("?#")));
  if (call.command.empty()) return std::unexpected("missing command");
  const auto nonce = decode_base64(nonce_base64);
  auto plain = cipher.decrypt(*nonce, sealed);
  if (!plain) return std::unexpected("the payload does not decrypt: " + plain.error());
  if (payload_type == kBytesPayload) {
    call.body = std::move(*plain);
  } else if (payload_type == kJsonPayload) {
    auto parsed = nlohmann::json::parse(plain->begin(), plain->end(), nullptr, false);
    if (parsed.is_discarded()) return std::unexpected("the payload is not valid JSON");
    call.body = std::move(parsed);
  } else {
    return std::unexpected("unknown payload type");
  }
  if (!call_headers_base64.empty()) {
    const auto text = decode_base64(call_headers_base64);
    const auto headers = nlohmann::json::parse(text->begin(), text->end(), nullptr, false);
    if (headers.is_object())
      for (const auto& [name, value] : headers.items())
        if (value.is_string()) call.headers[g_ascii_strdown(name.c_str(), -1)] = value.get<std::string>();
  }
  return call;
}

std::expected<InvokeRequest, std::string> read_ipc_request(WebKitURISchemeRequest* request, const IsolationCipher& cipher) {
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0)
    return std::unexpected("IPC calls must be POST requests");
  const std::string path = webkit_uri_scheme_request_get_path(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  return decode_ipc_call(std::string_view(path).substr(kIpcPathPrefix.size()), header(headers, kNonceHeader),
                         header(headers, kPayloadTypeHeader), header(headers, kCallHeadersHeader), read_body(request),
                         cipher);
}

void finish_ipc_request(WebKitURISchemeRequest* request, CommandResult result) {
  if (!result) {
    finish(request, 500, "text/plain; charset=utf-8", Bytes(result.error().begin(), result.error().end()));
  } else if (auto* bytes = std::get_if<Bytes>(&*result)) {
    finish(request, 200, std::string(kBytesPayload).c_str(), std::move(*bytes));
  } else {
    const std::string text =
        std::get<nlohmann::json>(*result).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    finish(request, 200, "application/json", Bytes(text.begin(), text.end()));
  }
}

}  // namespace framework
