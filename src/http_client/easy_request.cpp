/*
 * Builds a libcurl easy handle with limits, proxy, redirect and TLS settings, and words its
 * failures for users. Creation runs in a fixed order: global libcurl setup, URL check, handle,
 * error buffer, proxy lookup, options; the first failure ends it with a text. libcurl writes its
 * detail into the error buffer, which the request owns and reads later, while the stored limits
 * supply the times named in messages.
 */
#include "http_client/easy_request.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "http_client/ca_bundle.h"
#include "http_client/proxy_settings.h"

namespace http_client {
namespace {

constexpr long kMaxRedirects = 10;

std::string seconds_text(std::chrono::seconds duration) {
  const auto count = duration.count();
  return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

// 30000 ms reads "30 seconds", while 1500 ms stays "1500 milliseconds", so nothing is rounded
// away.
std::string duration_text(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return seconds_text(std::chrono::duration_cast<std::chrono::seconds>(duration));
  return std::to_string(duration.count()) + " milliseconds";
}

// Applies every default; the first option libcurl refuses is reported.
CURLcode apply_defaults(CURL* curl, const std::string& url, const Limits& limits, char* error_buffer,
                        const ProxySettings& proxy, TrustStore trust) {
  curl_blob ca_bundle{};
  const std::string_view pem = builtin_ca_bundle();
  ca_bundle.data = const_cast<char*>(pem.data());
  ca_bundle.len = pem.size();
  // libcurl keeps its own copy, so the transfer does not depend on this memory after the call.
  ca_bundle.flags = CURL_BLOB_COPY;

  const auto steps = {
      curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer),
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str()),
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L),
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"),
      curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L),
      curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects),
      curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L),
      // Only the built-in roots: drop the compiled-in file and folder of the system store.
      curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr),
      curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr),
      curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &ca_bundle),
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L),
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L),
      curl_easy_setopt(curl, CURLOPT_PROXY, proxy.proxy.c_str()),
      curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy.no_proxy.c_str()),
      curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L),
      // All transfers share one multi handle, whose connection cache would otherwise keep
      // sockets open after a transfer and reuse them; every request gets its own connection.
      curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L),
      curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L),
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count())),
  };
  for (const CURLcode step : steps) {
    if (step != CURLE_OK) return step;
  }
  // The steps above installed the built-in roots, so they are removed here and replaced by the
  // file and folder the two variables name; an unset variable passes null.
  if (trust == TrustStore::System) {
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* folder = std::getenv("SSL_CERT_DIR");
    for (const CURLcode step : {curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, nullptr),
                                curl_easy_setopt(curl, CURLOPT_CAINFO, file),
                                curl_easy_setopt(curl, CURLOPT_CAPATH, folder)}) {
      if (step != CURLE_OK) return step;
    }
  }
  return CURLE_OK;
}

// libcurl would guess "http://" for a URL without a scheme (and read "mailto:a@b" as a user
// at host b), sending the request, and any Authorization header, to a host nobody named.
std::expected<void, std::string> check_absolute_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed) return std::unexpected("out of memory while reading the URL");
  // Flags of 0 leave scheme guessing off, so "example.com/a" fails here. Another scheme that
  // libcurl knows passes this check and is refused by the protocol list once the transfer starts.
  if (const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); code != CURLUE_OK) {
    return std::unexpected(std::string("invalid URL: ") + curl_url_strerror(code));
  }
  return {};
}

}  // namespace

CURLcode ensure_curl_initialised() {
  // Several threads may create requests at once, yet the global setup must run a single time; its
  // result is kept, so a failed setup is reported to later callers too.
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

std::expected<void, std::string> append_header(HeaderList& list, const std::string& line) {
  // An empty list is a valid start: the call then makes the head. On failure `list` still owns its
  // old nodes, unchanged.
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return std::unexpected("out of memory while building the request headers");
  // Comes before reset, which would otherwise free the very list it is given.
  static_cast<void>(list.release());  // curl_slist_append returns the same head, now owning the new node.
  list.reset(grown);
  return {};
}

std::expected<EasyRequest, std::string> EasyRequest::create(const std::string& url, const Limits& limits,
                                                            TrustStore trust) {
  if (const CURLcode init = ensure_curl_initialised(); init != CURLE_OK) {
    return std::unexpected(std::string("could not initialise the HTTP client: ") + curl_easy_strerror(init));
  }
  if (auto absolute = check_absolute_url(url); !absolute) return std::unexpected(std::move(absolute.error()));
  std::unique_ptr<CURL, CurlEasyDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected("could not initialise the HTTP client");
  // On the heap because libcurl keeps the address, which must stay the same when the EasyRequest
  // is moved.
  auto error_buffer = std::make_unique<ErrorBuffer>();
  // An empty text tells describe that libcurl left no detail.
  error_buffer->front() = '\0';

  const ProxySettings proxy = proxy_from_environment(url, [](const char* name) { return std::getenv(name); });
  if (const CURLcode set = apply_defaults(handle.get(), url, limits, error_buffer->data(), proxy, trust); set != CURLE_OK) {
    return std::unexpected(std::string("could not set up the HTTP client: ") + curl_easy_strerror(set));
  }
  return EasyRequest(std::move(handle), std::move(error_buffer), limits);
}

EasyRequest::EasyRequest(std::unique_ptr<CURL, CurlEasyDeleter> handle, std::unique_ptr<ErrorBuffer> error_buffer,
                         const Limits& limits)
    : handle_(std::move(handle)), error_buffer_(std::move(error_buffer)), limits_(limits) {}

std::string EasyRequest::describe(CURLcode code) const {
  const std::string detail(error_buffer_->data(), strnlen(error_buffer_->data(), error_buffer_->size()));
  // The connect limit is the only time limit libcurl itself keeps.
  if (code == CURLE_OPERATION_TIMEDOUT) return "could not connect within " + duration_text(limits_.connect_timeout);
  if (!detail.empty()) return detail;
  return curl_easy_strerror(code);
}

// Has its own text because the stall limit is not among the options set above, so no CURLcode
// stands for it.
std::string EasyRequest::describe_stall() const {
  return "the server sent no data for " + seconds_text(limits_.stall_timeout);
}

}  // namespace http_client
