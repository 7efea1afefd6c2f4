/*
 * Takes a page request through its two handles. fetch checks the settings and stores a prepared
 * request, or a decoded data URL, as a RequestResource; send takes that content out, starts the
 * transfer and, when the head arrives, trades the handle for a ResponseResource; read_body then
 * drains that one's BodyQueue. Cancelling closes whichever handle is current. The head callback
 * can run before send has finished, so RequestResource keeps flags under a mutex to settle the
 * order.
 */
#include "services/fetch/fetch_core.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <variant>

#include "services/fetch/data_url.h"
#include "services/fetch/header_rules.h"
#include "services/fetch/transfer.h"
#include "webview_framework/permissions/scope_checks.h"
#include "text/ascii.h"

namespace fetch_service {
namespace {

constexpr long kDefaultMaxRedirects = 10;

// A data URL is answered without any transfer.
struct DataResponse {
  ResponseHead head;
  Bytes body;
};

// Holds the content until send takes it, then the transfer until its head is answered. closed_ and
// answered_ record which of the two events has happened, as a cancel and the head can come from
// different threads in either order.
class RequestResource : public framework::Resource {
 public:
  explicit RequestResource(PreparedRequest request) : content_(std::move(request)) {}
  explicit RequestResource(DataResponse response) : content_(std::move(response)) {}

  // The prepared request, once: a second send of the same handle finds nothing.
  std::variant<PreparedRequest, DataResponse, std::monostate> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(content_, std::monostate{});
  }

  void set_transfer(std::shared_ptr<Transfer> transfer) {
    std::lock_guard lock(mutex_);
    // If the head came first, storing the transfer now would let a later close stop a body that
    // the page is already reading.
    if (!answered_) transfer_ = std::move(transfer);
  }

  // Once the head is answered, removing the handle must no longer stop the transfer.
  void head_answered() {
    std::lock_guard lock(mutex_);
    answered_ = true;
    transfer_.reset();
  }

  // Closed by a cancel before the head came, so the transfer must stop.
  bool cancelled() {
    std::lock_guard lock(mutex_);
    // closed_ alone is not enough, because send's own callback also closes the handle once the
    // head is there.
    return closed_ && !answered_;
  }

  void close() override {
    std::shared_ptr<Transfer> transfer;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      // Copied out so that cancel runs without the lock: should it lead to the head callback,
      // head_answered needs the same mutex.
      transfer = transfer_;
    }
    if (transfer) transfer->cancel(std::string(kRequestCanceled));
  }

 private:
  std::mutex mutex_;
  std::variant<PreparedRequest, DataResponse, std::monostate> content_;
  std::shared_ptr<Transfer> transfer_;
  bool closed_ = false;
  bool answered_ = false;
};

// Keeps the body queue, and the transfer that fills it, for as long as the page may read. Without
// a transfer there is only the queue to end, so close abandons it directly.
class ResponseResource : public framework::Resource {
 public:
  ResponseResource(std::shared_ptr<BodyQueue> body, std::shared_ptr<Transfer> transfer)
      : body_(std::move(body)), transfer_(std::move(transfer)) {}

  BodyQueue& body() { return *body_; }

  void close() override {
    if (transfer_) {
      transfer_->cancel(std::string(kRequestCanceled));
    } else {
      body_->abandon(std::string(kRequestCanceled));
    }
  }

 private:
  std::shared_ptr<BodyQueue> body_;
  std::shared_ptr<Transfer> transfer_;  // null for a data URL
};

std::string unknown_resource(framework::ResourceId rid) {
  return "resource id " + std::to_string(rid) + " is invalid";
}

using text::ascii_lower;

// The URL's scheme in lower case, or nothing when the text has none.
std::optional<std::string> scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
  const std::string_view scheme = url.substr(0, colon);
  const bool valid = std::ranges::all_of(scheme, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
  if (!valid) return std::nullopt;
  return ascii_lower(scheme);
}

std::expected<void, std::string> apply_proxy(CURL* easy, const ProxyConfig& proxy, std::string_view scheme) {
  // The entry for the scheme wins over the general one: with only http and all given, an http URL
  // uses http and an https URL uses all.
  const std::optional<ProxyTarget>& chosen = scheme == "https" ? (proxy.https ? proxy.https : proxy.all)
                                                               : (proxy.http ? proxy.http : proxy.all);
  // The page's proxies replace the environment's: a scheme it names no proxy for goes direct.
  const std::string url = chosen ? chosen->url : "";
  const std::string no_proxy = chosen ? chosen->no_proxy : "";
  // Empty strings are set on purpose: libcurl takes an empty proxy as "use none", while leaving
  // the option unset would let the environment variables apply. libcurl copies these strings, so
  // the locals may end here.
  bool ok = curl_easy_setopt(easy, CURLOPT_PROXY, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str()) == CURLE_OK;
  // Credentials are set only when a user name is given; a missing password is sent as an empty
  // one.
  if (ok && chosen && chosen->username) {
    ok = curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, chosen->username->c_str()) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, chosen->password.value_or("").c_str()) == CURLE_OK;
  }
  if (!ok) return std::unexpected("could not set the proxy " + url);
  return {};
}

// Method and body as libcurl takes them.
void apply_method(http_client::Request& request, const std::string& method, bool has_body) {
  CURL* easy = request.easy.handle();
  if (method == "GET" && !has_body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD" && !has_body) {
    // Tells libcurl to expect no body after the head; with only the method word changed it would
    // wait for one.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    // Plain POST keeps libcurl's redirect rules (303 turns it into GET).
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
  } else {
    // This replaces just the method word. A GET with a body also comes here: the body options
    // below make libcurl treat it as a POST, and this word turns the request line back into GET.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (has_body || method == "POST") {
    // The explicit size lets the body contain zero bytes, which would otherwise end it early. A
    // POST without a body gets size 0.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // libcurl keeps this pointer and makes no copy, so request.body must stay unchanged and alive
    // until the transfer is over.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  }
}

}  // namespace

FetchCore::FetchCore(framework::ResourceTable& resources, std::shared_ptr<CookieJar> jar, std::string origin,
                     http_client::Limits limits)
    : resources_(resources), jar_(std::move(jar)), origin_(std::move(origin)), limits_(limits) {}

std::expected<framework::ResourceId, std::string> FetchCore::fetch(const RequestConfig& config,
                                                                  const permissions::CommandScopes& scopes) {
  if (!is_valid_method(config.method)) return std::unexpected("invalid HTTP method: " + config.method);
  auto kept = kept_headers(config.headers);
  if (!kept) return std::unexpected(kept.error());

  const auto scheme = scheme_of(config.url);
  if (!scheme) return std::unexpected("relative URL without a base: " + config.url);
  // Decoded right away, so a malformed data URL fails in fetch and not later in send. The head is
  // made up here as a 200 with the decoded media type as its only header.
  if (*scheme == "data") {
    auto decoded = decode_data_url(config.url);
    if (!decoded) return std::unexpected(decoded.error());
    DataResponse response;
    response.head = ResponseHead{200, "OK", config.url, {{"content-type", decoded->media_type}}};
    response.body = std::move(decoded->bytes);
    return resources_.add(std::make_shared<RequestResource>(std::move(response)));
  }
  if (*scheme != "http" && *scheme != "https") return std::unexpected("scheme " + *scheme + " not supported");
  if (auto allowed = permissions::fetch_url_allowed(scopes, config.url); !allowed) {
    return std::unexpected(allowed.error());
  }

  http_client::Limits limits = limits_;
  // A requested 0 ms becomes 1 ms, because libcurl takes a connect timeout of zero as its own
  // default, not as no time at all.
  if (config.connect_timeout) limits.connect_timeout = std::max(*config.connect_timeout, std::chrono::milliseconds(1));
  auto easy = http_client::EasyRequest::create(config.url, limits);
  if (!easy) return std::unexpected(easy.error());
  if (config.danger == DangerSettings::Given) return std::unexpected("dangerous settings used but are not enabled");

  // On the heap so that the body and header pointers given to libcurl below stay valid when the
  // unique_ptr moves on into the PreparedRequest.
  auto request = std::make_unique<http_client::Request>(http_client::Request{std::move(*easy), {}, {}, http_client::FollowRedirects::Yes});
  CURL* handle = request->easy.handle();
  if (config.max_redirections) {
    // A limit of 0 means the redirect response itself is the answer. MAXREDIRS with 0 would
    // instead make a redirect an error, so following is switched off, both in the request and in
    // libcurl.
    if (*config.max_redirections == 0) {
      request->follow = http_client::FollowRedirects::No;
      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    } else {
      curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(*config.max_redirections));
    }
  } else {
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kDefaultMaxRedirects);
  }
  if (config.proxy) {
    if (auto proxied = apply_proxy(handle, *config.proxy, *scheme); !proxied) return std::unexpected(proxied.error());
  }
  if (jar_) jar_->attach(handle);

  const bool has_body = config.data.has_value();
  // Must come before apply_method, which hands libcurl a pointer into this very body.
  if (has_body) request->body = *config.data;
  apply_method(*request, config.method, has_body);
  for (const std::string& line : request_header_lines(config.method, has_body ? HasBody::Yes : HasBody::No, *kept, origin_)) {
    if (auto appended = http_client::append_header(request->headers, line); !appended) {
      return std::unexpected(appended.error());
    }
  }
  // Set once the list is complete, because appending the first line changes its head pointer.
  // libcurl does not copy the list; the request owns it.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, request->headers.get());
  return resources_.add(std::make_shared<RequestResource>(PreparedRequest{jar_, std::move(request)}));
}

void FetchCore::send(framework::ResourceId rid, HeadAnswer answer) {
  const auto resource = resources_.get<RequestResource>(rid);
  if (!resource) return answer(std::unexpected(unknown_resource(rid)));
  auto content = resource->take();
  if (std::holds_alternative<std::monostate>(content)) return answer(std::unexpected(unknown_resource(rid)));

  if (auto* data = std::get_if<DataResponse>(&content)) {
    // The content was already moved into this function, so data stays valid after the handle is
    // gone.
    resources_.close(rid);
    // No on_room callback is needed, since the whole body is queued before the page can read. An
    // empty queue takes a single piece of any size.
    auto body = std::make_shared<BodyQueue>(kBodyQueueCapacity, kMaxBodyChunk, nullptr);
    // An empty piece would give the page an extra answer holding only the "more follows" byte, so
    // an empty body goes straight to the end.
    if (!data->body.empty()) body->push(data->body);
    body->finish();
    const auto body_rid = resources_.add(std::make_shared<ResponseResource>(body, nullptr));
    return answer(head_to_json(data->head, body_rid));
  }

  // The callback holds the resource itself, so it can still mark the head as answered after a
  // cancel has taken the handle out of the table.
  auto on_head = [this, rid, resource, answer](std::expected<ResponseHead, std::string> head,
                                               std::shared_ptr<Transfer> transfer) {
    // Must come before the close below: it drops the transfer from the resource, so that closing
    // the handle does not cancel the body about to be read.
    resource->head_answered();
    resources_.close(rid);  // the request handle ends here, however the head turned out
    if (!head) return answer(std::unexpected(head.error()));
    const auto body_rid = resources_.add(std::make_shared<ResponseResource>(transfer->body(), transfer));
    answer(head_to_json(*head, body_rid));
  };
  // The head may arrive before the resource knows its transfer; a cancel that comes in between
  // finds the resource closed and is repeated here.
  auto transfer = Transfer::start(std::move(std::get<PreparedRequest>(content)), std::move(on_head));
  resource->set_transfer(transfer);
  // Asked only after set_transfer, so no cancel is lost: an earlier close has set closed_ and is
  // seen here, a later one finds the transfer in the resource.
  if (resource->cancelled()) transfer->cancel(std::string(kRequestCanceled));
}

void FetchCore::read_body(framework::ResourceId rid, BodyAnswer answer) {
  const auto resource = resources_.get<ResponseResource>(rid);
  if (!resource) return answer(std::unexpected(unknown_resource(rid)));
  // May run at once or later, when a piece, the end or a failure arrives. A failure or the end
  // closes the handle before the page hears of it, so a further read with this rid is refused as
  // unknown.
  resource->body().read([this, rid, answer](std::expected<BodyChunk, std::string> chunk) {
    if (!chunk) {
      resources_.close(rid);
      return answer(std::unexpected(chunk.error()));
    }
    if (chunk->kind == BodyChunk::Kind::End) resources_.close(rid);
    answer(std::move(chunk->bytes));
  });
}

std::expected<void, std::string> FetchCore::cancel(framework::ResourceId rid) {
  // Looks the handle up by type first, so a response handle passed here is refused and its body
  // goes on; cancel_body does the same the other way round.
  if (!resources_.get<RequestResource>(rid) || !resources_.close(rid)) return std::unexpected(unknown_resource(rid));
  return {};
}

std::expected<void, std::string> FetchCore::cancel_body(framework::ResourceId rid) {
  if (!resources_.get<ResponseResource>(rid) || !resources_.close(rid)) return std::unexpected(unknown_resource(rid));
  return {};
}

}  // namespace fetch_service
