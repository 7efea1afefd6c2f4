#include "update_http.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "build_config.h"
#include "http_client/easy_request.h"
#include "http_client/status_reason.h"
#include "text/ascii.h"

namespace updater {
namespace {

const std::string kUserAgent = std::string("tesk-helper-updater/") + build_config::kAppVersion;

using text::equals_ignoring_ascii_case;

bool is_success(long status) { return status >= 200 && status <= 299; }

struct Transfer {
  CURL* curl = nullptr;
  const PieceObserver* on_piece = nullptr;
  HttpAnswer answer;
  bool in_head = false;  // between a status line and the blank line that ends its head
  bool refused = false;
  // The failures the body's intake can end with, made before the transfer starts.
  std::string out_of_memory{kOutOfMemory};
  BodyCeiling ceiling;
  std::string* failure = nullptr;  // why the body could not be taken in: one of the above
  std::exception_ptr escaped;      // another exception of the piece observer, thrown again after the transfer
};

// A first reservation that does not trust the announced length: a host could announce any size.
constexpr std::uint64_t kFirstReservation = 1024 * 1024;

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {  // a new head (after a redirect or a 1xx answer)
    transfer.answer.content_length.reset();
    transfer.in_head = true;
  }
  if (!transfer.in_head) return line.size();  // trailers after the body
  if (line == "\r\n" || line == "\n") {
    transfer.in_head = false;
    // Only a success is the answer whose body is read: a redirect's head or a 1xx head has another
    // one after it, and a refused answer reports its status. A stated length past the ceiling ends
    // the transfer here, before any of the body is taken in.
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (is_success(status) && transfer.answer.content_length > transfer.ceiling.bytes) {
      transfer.failure = &transfer.ceiling.exceeded;
      return 0;
    }
  } else if (const auto colon = line.find(':');
             colon != std::string_view::npos && equals_ignoring_ascii_case(line.substr(0, colon), "content-length")) {
    transfer.answer.content_length = parse_content_length(text::trim(line.substr(colon + 1), " \t\r\n"));
  }
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
  if (!is_success(transfer.answer.status)) {
    transfer.refused = true;
    return 0;  // no need for the body of a failed answer
  }
  // No exception may cross libcurl's C frames, and a handler must not allocate: memory may have
  // run out. A failure ends the transfer with a value made beforehand instead.
  auto& body = transfer.answer.body;
  if (length > transfer.ceiling.bytes - body.size()) {
    transfer.failure = &transfer.ceiling.exceeded;
    return 0;
  }
  try {
    if (body.empty() && transfer.answer.content_length)
      body.reserve(std::min(*transfer.answer.content_length, kFirstReservation));
    body.insert(body.end(), data, data + length);
    if (*transfer.on_piece) (*transfer.on_piece)(transfer.answer, length);
  } catch (const std::bad_alloc&) {
    transfer.failure = &transfer.out_of_memory;
    return 0;
  } catch (const std::length_error&) {
    transfer.failure = &transfer.out_of_memory;
    return 0;
  } catch (...) {
    transfer.escaped = std::current_exception();
    return 0;
  }
  return length;
}

}  // namespace

Headers with_accept(Headers headers, const std::string& accept) {
  const bool present = std::ranges::any_of(headers, [](const auto& header) { return equals_ignoring_ascii_case(header.first, "accept"); });
  if (!present) headers.emplace("Accept", accept);
  return headers;
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty() || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return length;
}

std::string status_text(long status) {
  const auto reason = http_client::canonical_reason(status);
  return std::to_string(status) + " " + std::string(reason ? *reason : "<unknown status code>");
}

std::expected<HttpAnswer, std::string> http_get(const std::string& url, const Headers& headers,
                                                const PieceObserver& on_piece, BodyCeiling ceiling) {
  auto request = http_client::EasyRequest::create(url, {}, http_client::TrustStore::System);
  if (!request) return std::unexpected(request.error());
  CURL* curl = request->handle();
  http_client::HeaderList header_list;
  for (const auto& [name, value] : headers)
    if (auto appended = http_client::append_header(header_list, name + ": " + value); !appended)
      return std::unexpected(appended.error());

  Transfer transfer;
  transfer.curl = curl;
  transfer.on_piece = &on_piece;
  transfer.ceiling = std::move(ceiling);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent.c_str());
  // A host that stops sending must not hold up the start-up, which waits for the check.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request->limits().stall_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  const CURLcode result = curl_easy_perform(curl);
  if (transfer.failure) return std::unexpected(std::move(*transfer.failure));
  if (transfer.escaped) std::rethrow_exception(transfer.escaped);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
  curl_off_t connected = 0;
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
  // Once connected, a time-out can only be the stall limit.
  if (result == CURLE_OPERATION_TIMEDOUT && connected > 0) return std::unexpected(request->describe_stall());
  if (result != CURLE_OK && !transfer.refused) return std::unexpected(request->describe(result));
  if (!is_success(transfer.answer.status)) transfer.answer.body.clear();
  return std::move(transfer.answer);
}

}  // namespace updater
