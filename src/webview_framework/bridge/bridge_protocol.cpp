#include "bridge_protocol.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdlib>

#include "webview_framework/asset_server.h"
#include "webview_framework/scheme_response.h"

namespace framework {

std::string segment_label(std::size_t index, std::size_t count) {
  return std::to_string(index) + "/" + std::to_string(count);
}

namespace {

Bytes decode_base64(std::string_view text) {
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

void finish(WebKitURISchemeRequest* request, guint status, const std::string& content_type, Bytes body) {
  // The page reads the type from the headers, which custom-scheme responses only carry when set there.
  finish_scheme_request(request, status, content_type, std::move(body), {{"Content-Type", content_type}});
}


std::expected<Bytes, std::string> open_segments(const SealedPayload& payload, const IsolationCipher& cipher) {
  const std::size_t count = payload.nonces.size();
  const std::size_t sealed_segment = payload.segment_size + IsolationCipher::kTagSize;
  if (count == 0 || payload.segment_size == 0) return std::unexpected("the payload has no segments");
  // Every segment but the last is full; the last holds at least its tag.
  if (payload.sealed.size() <= (count - 1) * sealed_segment || payload.sealed.size() > count * sealed_segment)
    return std::unexpected("the payload's size does not match its segments");
  Bytes plain;
  plain.reserve(payload.sealed.size() - count * IsolationCipher::kTagSize);
  for (std::size_t index = 0; index < count; ++index) {
    const auto segment = payload.sealed.subspan(index * sealed_segment,
                                                std::min(sealed_segment, payload.sealed.size() - index * sealed_segment));
    const std::string label = segment_label(index, count);
    auto opened = cipher.decrypt(payload.nonces[index], segment,
                                 {reinterpret_cast<const std::uint8_t*>(label.data()), label.size()});
    if (!opened) return std::unexpected(opened.error());
    plain.insert(plain.end(), opened->begin(), opened->end());
  }
  return plain;
}

}  // namespace

std::expected<InvokeRequest, std::string> decode_ipc_call(std::string command, const SealedPayload& payload,
                                                          const nlohmann::json& call_headers,
                                                          const IsolationCipher& cipher, BulkTransfers* uploads) {
  InvokeRequest call;
  call.command = std::move(command);
  if (call.command.empty()) return std::unexpected("missing command");
  auto plain = open_segments(payload, cipher);
  if (!plain) return std::unexpected("the payload does not decrypt: " + plain.error());
  if (payload.content_type == kBytesPayload) {
    call.body = std::move(*plain);
  } else if (payload.content_type == kUploadPayload) {
    const auto named = nlohmann::json::parse(plain->begin(), plain->end(), nullptr, false);
    if (!uploads || !named.is_object() || !named.contains("upload") || !named["upload"].is_string() ||
        !named.contains("count") || !named["count"].is_number_unsigned())
      return std::unexpected("invalid bulk upload reference");
    auto body = uploads->take_upload(named["upload"].get<std::string>(), named["count"].get<std::size_t>());
    if (!body) return std::unexpected("bulk upload refused: " + body.error());
    call.body = std::move(*body);
  } else if (payload.content_type == kJsonPayload) {
    auto parsed = nlohmann::json::parse(plain->begin(), plain->end(), nullptr, false);
    if (parsed.is_discarded()) return std::unexpected("the payload is not valid JSON");
    call.body = std::move(parsed);
  } else {
    return std::unexpected("unknown payload type");
  }
  if (call_headers.is_object())
    for (const auto& [name, value] : call_headers.items())
      if (value.is_string()) {
        gchar* lower = g_ascii_strdown(name.c_str(), -1);
        call.headers[lower] = value.get<std::string>();
        g_free(lower);
      }
  return call;
}

std::expected<InvokeRequest, std::string> read_ipc_request(WebKitURISchemeRequest* request, const IsolationCipher& cipher,
                                                           BulkTransfers* uploads) {
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0)
    return std::unexpected("IPC calls must be POST requests");
  const std::string path = webkit_uri_scheme_request_get_path(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  SealedPayload payload;
  const Bytes nonces = decode_base64(header(headers, kNoncesHeader));
  if (nonces.empty() || nonces.size() % IsolationCipher::kNonceSize != 0) return std::unexpected("invalid nonce length");
  for (std::size_t at = 0; at < nonces.size(); at += IsolationCipher::kNonceSize)
    std::copy_n(nonces.begin() + static_cast<std::ptrdiff_t>(at), IsolationCipher::kNonceSize,
                payload.nonces.emplace_back().begin());
  payload.segment_size = std::strtoull(header(headers, kSegmentSizeHeader).c_str(), nullptr, 10);
  const std::string content_type = header(headers, kPayloadTypeHeader);
  payload.content_type = content_type;
  const Bytes sealed = read_body(request);
  payload.sealed = sealed;
  const Bytes call_headers = decode_base64(header(headers, kCallHeadersHeader));
  return decode_ipc_call(percent_decode(std::string_view(path).substr(kIpcPathPrefix.size())), payload,
                         nlohmann::json::parse(call_headers.begin(), call_headers.end(), nullptr, false), cipher, uploads);
}

void finish_ipc_request(WebKitURISchemeRequest* request, CommandResult result, BulkTransfers* downloads) {
  auto* bytes = result ? std::get_if<Bytes>(&*result) : nullptr;
  if (!result) {
    finish(request, 500, "text/plain; charset=utf-8", Bytes(result.error().begin(), result.error().end()));
  } else if (bytes && downloads && bytes->size() >= kBulkThreshold) {
    const std::size_t size = bytes->size();
    const nlohmann::json answer = {
        {"download", downloads->offer_download(std::move(*bytes))}, {"size", size}, {"partSize", kBulkSegmentSize}};
    const std::string text = answer.dump();
    finish(request, 200, std::string(kDownloadAnswer), Bytes(text.begin(), text.end()));
  } else if (bytes) {
    finish(request, 200, std::string(kBytesPayload), std::move(*bytes));
  } else {
    const std::string text =
        std::get<nlohmann::json>(*result).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    finish(request, 200, "application/json", Bytes(text.begin(), text.end()));
  }
}

}  // namespace framework
