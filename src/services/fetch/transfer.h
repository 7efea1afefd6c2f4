#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http_client/transfer_engine.h"
#include "services/fetch/body_queue.h"
#include "services/fetch/cookie_jar.h"
#include "services/fetch/response_head.h"

namespace fetch_service {

// A request that fetch has fully configured and send will start.
struct PreparedRequest {
  std::shared_ptr<CookieJar> jar;  // first, so the jar outlives the handle that uses it
  std::unique_ptr<http_client::Request> request;
};

// Body buffering: the transfer pauses once this much waits unread.
inline constexpr std::size_t kBodyQueueCapacity = 8 << 20;
inline constexpr std::size_t kMaxBodyChunk = 4 << 20;

// One page request on the shared transfer engine. Once the transfer has ended only the queued
// body is kept; the handle, the request body and the connection are gone.
class Transfer : public http_client::TransferClient, public std::enable_shared_from_this<Transfer> {
 public:
  using HeadCallback = std::function<void(std::expected<ResponseHead, std::string>, std::shared_ptr<Transfer>)>;

  // `on_head` runs once on the engine thread: with the final response head, or with the failure.
  static std::shared_ptr<Transfer> start(PreparedRequest prepared, HeadCallback on_head);

  // Stops the transfer; before the head, on_head gets `reason`, after it the body fails with it.
  void cancel(const std::string& reason);
  const std::shared_ptr<BodyQueue>& body() const { return body_; }

  // Cancels every transfer of the process and waits (at most `limit`) for them to end.
  static void stop_all(std::chrono::milliseconds limit);

  http_client::Verdict on_head(CURL* easy, ResponseHead head) override;
  http_client::Verdict on_body(std::span<const std::uint8_t> piece) override;
  void on_end(CURL* easy, http_client::TransferEnd end) override;

 private:
  Transfer(std::shared_ptr<CookieJar> jar, HeadCallback on_head);
  void answer_head(std::expected<ResponseHead, std::string> head);

  std::shared_ptr<CookieJar> jar_;
  std::shared_ptr<BodyQueue> body_;

  // Engine thread only.
  HeadCallback on_head_;  // dropped once answered, with whatever it holds
  bool head_published_ = false;
};

}  // namespace fetch_service
