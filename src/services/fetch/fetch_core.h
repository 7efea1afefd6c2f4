#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "http_client/easy_request.h"
#include "services/fetch/body_queue.h"
#include "services/fetch/cookie_jar.h"
#include "services/fetch/request_config.h"
#include "webview_framework/permissions/scope_entry.h"
#include "webview_framework/resource_table.h"

namespace fetch_service {

inline constexpr std::string_view kRequestCanceled = "Request canceled";

// The fetch service's five operations on the page's resource table. Request handles live from
// fetch until the response head arrives (or cancel); response handles until the body has been
// read to its end (or cancel-body).
class FetchCore {
 public:
  using HeadAnswer = std::function<void(std::expected<nlohmann::json, std::string>)>;
  using BodyAnswer = std::function<void(std::expected<Bytes, std::string>)>;

  // `origin` is the page's origin, sent as Origin; `limits` apply when the page gives none.
  FetchCore(framework::ResourceTable& resources, std::shared_ptr<CookieJar> jar, std::string origin,
            http_client::Limits limits = {});

  // Checks and prepares a request; nothing is sent yet. Answers the request handle.
  std::expected<framework::ResourceId, std::string> fetch(const RequestConfig& config,
                                                          const permissions::CommandScopes& scopes);
  // Starts the request and answers the response head as JSON (with the body's `rid`).
  void send(framework::ResourceId rid, HeadAnswer answer);
  // Answers the next body chunk: bytes and 0, or the single byte 1 at the end.
  void read_body(framework::ResourceId rid, BodyAnswer answer);
  std::expected<void, std::string> cancel(framework::ResourceId rid);
  std::expected<void, std::string> cancel_body(framework::ResourceId rid);

 private:
  framework::ResourceTable& resources_;
  std::shared_ptr<CookieJar> jar_;
  std::string origin_;
  http_client::Limits limits_;
};

}  // namespace fetch_service
