/*
 * Turns the page's JSON call text into an InvokeRequest and a command's result into JSON answer
 * text. parse_ipc_message unpacks the base64 fields into a SealedPayload, and decode_ipc_call
 * opens its segments and builds the body by content type. encode_ipc_answer goes the other way,
 * choosing between an error, JSON, a bulk download reference and inline base64. JSON is parsed
 * with exceptions off, so malformed text comes back as an error value.
 */
#include "bridge_protocol.h"

#include <algorithm>

#include "text/ascii.h"
#include "text/base64.h"

namespace framework {

using text::ascii_lower;

// The -1 keeps the output compact on one line; the library's default error handler would throw on
// invalid UTF-8.
std::string json_text(const nlohmann::json& value) {
  // The page must get an answer even when a service hands over text that is not valid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Indexes count from zero, so the first of three segments is "0/3". The sealing side must produce
// the same bytes, or the segment fails to authenticate.
std::string segment_label(std::size_t index, std::size_t count) {
  return std::to_string(index) + "/" + std::to_string(count);
}

namespace {

// An absent field arrives here as JSON null and gives nullopt, like any other non-string.
std::optional<Bytes> decode_base64(const nlohmann::json& encoded) {
  if (!encoded.is_string()) return std::nullopt;
  return text::forgiving_base64_decode(encoded.get_ref<const std::string&>());
}

std::expected<Bytes, std::string> open_segments(const SealedPayload& payload, const IsolationCipher& cipher) {
  const std::size_t count = payload.nonces.size();
  const std::size_t sealed_segment = payload.segment_size + IsolationCipher::kTagSize;
  // Rejecting a zero count here also keeps `count - 1` below from wrapping around.
  if (count == 0 || payload.segment_size == 0) return std::unexpected("the payload has no segments");
  // Every segment but the last is full; the last holds at least its tag.
  if (payload.sealed.size() <= (count - 1) * sealed_segment || payload.sealed.size() > count * sealed_segment)
    return std::unexpected("the payload's size does not match its segments");
  Bytes plain;
  plain.reserve(payload.sealed.size() - count * IsolationCipher::kTagSize);
  for (std::size_t index = 0; index < count; ++index) {
    // With 100-byte segments and a 16-byte tag, 300 sealed bytes split at 0, 116 and 232; the
    // minimum cuts the last one to 68 bytes, which hold 52 of plaintext.
    const auto segment = payload.sealed.subspan(index * sealed_segment,
                                                std::min(sealed_segment, payload.sealed.size() - index * sealed_segment));
    const std::string label = segment_label(index, count);
    auto opened = cipher.decrypt(payload.nonces[index], segment,
                                 {reinterpret_cast<const std::uint8_t*>(label.data()), label.size()});
    // One segment that fails discards the plaintext gathered so far, so a partial body is not
    // returned.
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
    // Text that does not parse yields a discarded value, which fails the is_object test and is
    // refused with the other malformed references.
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
  // Header values that are not strings are skipped. Names that differ only in case share one
  // entry, and the later one in iteration order wins.
  if (call_headers.is_object())
    for (const auto& [name, value] : call_headers.items())
      if (value.is_string()) call.headers[ascii_lower(name)] = value.get<std::string>();
  return call;
}

std::expected<InvokeRequest, std::string> parse_ipc_message(std::string_view text, const IsolationCipher& cipher,
                                                            BulkTransfers* uploads) {
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
    return std::unexpected("malformed IPC message");
  const auto nonces = decode_base64(message.value("nonces", nlohmann::json()));
  // The nonces arrive joined together, so with 12-byte nonces 36 bytes mean three segments and 30
  // bytes are refused.
  if (!nonces || nonces->empty() || nonces->size() % IsolationCipher::kNonceSize != 0)
    return std::unexpected("invalid nonce length");
  SealedPayload payload;
  for (std::size_t at = 0; at < nonces->size(); at += IsolationCipher::kNonceSize)
    std::copy_n(nonces->begin() + static_cast<std::ptrdiff_t>(at), IsolationCipher::kNonceSize,
                payload.nonces.emplace_back().begin());
  const auto& segment_size = message.value("segmentSize", nlohmann::json());
  // A missing, negative or non-integer size becomes 0, which open_segments refuses.
  payload.segment_size = segment_size.is_number_unsigned() ? segment_size.get<std::size_t>() : 0;
  const auto& content_type = message.value("contentType", nlohmann::json());
  // This view points into the local content_type, and payload.sealed likewise into the local
  // sealed, so both must live until decode_ipc_call returns.
  payload.content_type = content_type.is_string() ? content_type.get_ref<const std::string&>() : std::string_view();
  const auto sealed = decode_base64(message.value("payload", nlohmann::json()));
  if (!sealed) return std::unexpected("missing payload");
  payload.sealed = *sealed;
  return decode_ipc_call(message["cmd"].get<std::string>(), payload, message.value("headers", nlohmann::json()), cipher,
                         uploads);
}

std::string encode_ipc_answer(CommandResult result, BulkTransfers* downloads) {
  if (!result) return json_text({{"error", result.error()}});
  auto* bytes = std::get_if<Bytes>(&*result);
  if (!bytes) return json_text({{"json", std::get<nlohmann::json>(*result)}});
  if (downloads && bytes->size() >= kBulkAnswerThreshold) {
    // The size is read first because offer_download is handed the moved vector.
    const std::size_t size = bytes->size();
    return json_text({{"download",
                       {{"download", downloads->offer_download(std::move(*bytes))},
                        {"size", size},
                        {"partSize", kBulkPartSize}}}});
  }
  // Reached by raw answers below the threshold, and by larger ones when there is no bulk lane.
  return json_text({{"bytes", text::base64_encode(*bytes, text::Base64Padding::Padded)}});
}

}  // namespace framework
