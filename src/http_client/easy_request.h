#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace http_client {

// Time limits of one transfer. The stall limit ends a transfer that neither receives nor sends a
// byte for that long, whether it waits for the response head or for the rest of the body (the
// transfer engine keeps that timer). The connect limit is in milliseconds because the page may
// give one that fine.
struct Limits {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::seconds stall_timeout{60};
};

struct CurlEasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlHeaderListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, CurlHeaderListDeleter>;

// Which roots TLS trusts: the ones built into the program, or the system's store as
// SSL_CERT_FILE and SSL_CERT_DIR name it (the updater's choice).
enum class TrustStore { BuiltIn, System };

// libcurl's process-wide set-up, done once; every handle needs it first.
CURLcode ensure_curl_initialised();

// Appends one "Name: value" line; request headers go out in the order they were appended.
std::expected<void, std::string> append_header(HeaderList& list, const std::string& line);

// One libcurl easy handle with the program's client defaults: http and https only, redirects
// followed up to 10 in a row (libcurl drops Authorization when one leads to another host, port
// or scheme), TLS verified against the built-in roots only, proxies from the environment, no
// cookies, no User-Agent, no Accept-Encoding, and the connect limit above.
class EasyRequest {
 public:
  static std::expected<EasyRequest, std::string> create(const std::string& url, const Limits& limits = {},
                                                        TrustStore trust = TrustStore::BuiltIn);

  CURL* handle() const { return handle_.get(); }
  const Limits& limits() const { return limits_; }

  // The text for a failed transfer: libcurl's own detail, or a plain sentence for the connect limit.
  std::string describe(CURLcode code) const;
  // The text for a transfer that the stall limit ended.
  std::string describe_stall() const;

 private:
  using ErrorBuffer = std::array<char, CURL_ERROR_SIZE>;

  EasyRequest(std::unique_ptr<CURL, CurlEasyDeleter> handle, std::unique_ptr<ErrorBuffer> error_buffer,
              const Limits& limits);

  std::unique_ptr<CURL, CurlEasyDeleter> handle_;
  std::unique_ptr<ErrorBuffer> error_buffer_;  // libcurl keeps a pointer to it, so it must not move.
  Limits limits_;
};

}  // namespace http_client
