#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http_client/easy_request.h"
#include "services/fetch/body_queue.h"
#include "services/fetch/cookie_jar.h"
#include "services/fetch/response_head.h"

namespace fetch_service {

enum class FollowRedirects { No, Yes };

// A request that fetch has fully configured and send will start.
struct PreparedRequest {
  std::shared_ptr<CookieJar> jar;  // first, so the jar outlives the handle that uses it
  http_client::EasyRequest easy;
  http_client::HeaderList headers;
  Bytes body;  // libcurl reads it in place, so it lives as long as the request
  FollowRedirects follow = FollowRedirects::Yes;
};

// Body buffering: the transfer pauses once this much waits unread.
inline constexpr std::size_t kBodyQueueCapacity = 8 << 20;
inline constexpr std::size_t kMaxBodyChunk = 4 << 20;

// One HTTP transfer on a thread of its own (libcurl's multi interface, so it can be paused while
// the page has not read the body, and woken at once to go on or to stop).
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  using HeadCallback = std::function<void(std::expected<ResponseHead, std::string>)>;

  // `on_head` runs once on the transfer thread: with the final response head, or with the failure.
  static std::shared_ptr<Transfer> start(std::unique_ptr<PreparedRequest> request, std::shared_ptr<CookieJar> jar,
                                         HeadCallback on_head);
  ~Transfer();

  // Stops the transfer; before the head, on_head gets `reason`, after it the body fails with it.
  void cancel(const std::string& reason);
  const std::shared_ptr<BodyQueue>& body() const { return body_; }

  // Cancels every running transfer and waits (at most `limit`) for their threads to end.
  static void stop_all(std::chrono::milliseconds limit);

 private:
  Transfer(std::unique_ptr<PreparedRequest> request, std::shared_ptr<CookieJar> jar, HeadCallback on_head);
  void run();
  void finish(CURLcode result);
  void end_of_head();
  bool publish(ResponseHead head);
  void wake();

  static size_t on_header(char* data, size_t size, size_t count, void* user);
  static size_t on_body(char* data, size_t size, size_t count, void* user);

  std::unique_ptr<PreparedRequest> request_;
  std::shared_ptr<CookieJar> jar_;
  HeadCallback on_head_;
  CURLM* multi_;
  std::shared_ptr<BodyQueue> body_;

  // Transfer thread only.
  std::vector<HeaderPair> current_headers_;
  std::optional<ResponseHead> redirect_head_;  // kept in case libcurl does not follow it after all
  bool head_answered_ = false;
  bool head_published_ = false;

  std::atomic<bool> resume_ = false;
  std::mutex cancel_mutex_;
  std::optional<std::string> cancel_reason_;
};

}  // namespace fetch_service
