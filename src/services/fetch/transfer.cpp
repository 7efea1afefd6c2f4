/*
 * Connects one request on the shared engine to the page's side: the head goes to a callback, the
 * body into a queue. The engine calls on_head, on_body and on_end; answer_head makes sure that the
 * callback hears one result, whichever of them comes first.
 */
#include "services/fetch/transfer.h"

namespace fetch_service {

std::shared_ptr<Transfer> Transfer::start(PreparedRequest prepared, HeadCallback on_head) {
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<Transfer> transfer(new Transfer(std::move(prepared.jar), std::move(on_head)));
  // The queue's wake-up must not keep the transfer alive, and may run after it has gone.
  std::weak_ptr<Transfer> weak = transfer;
  transfer->body_ = std::make_shared<BodyQueue>(kBodyQueueCapacity, kMaxBodyChunk, [weak] {
    if (const auto alive = weak.lock()) http_client::TransferEngine::shared().resume(alive.get());
  });
  // The queue must be in place before this call, since the engine may then call back from its own
  // thread.
  http_client::TransferEngine::shared().start(std::move(prepared.request), transfer);
  return transfer;
}

Transfer::Transfer(std::shared_ptr<CookieJar> jar, HeadCallback on_head)
    : jar_(std::move(jar)), on_head_(std::move(on_head)) {}

void Transfer::cancel(const std::string& reason) {
  // The body is abandoned before the engine is told, so the failure that on_end reports later
  // cannot replace this reason.
  body_->abandon(reason);
  http_client::TransferEngine::shared().cancel(this, reason);
}

void Transfer::stop_all(std::chrono::milliseconds limit) {
  http_client::TransferEngine::shared().stop_all("Request canceled", limit);
}

void Transfer::answer_head(std::expected<ResponseHead, std::string> head) {
  if (!on_head_) return;
  // Emptying the member before the call makes a later answer do nothing. That happens when on_head
  // refuses a header value: head_published_ stays false, so on_end tries to answer again.
  auto callback = std::move(on_head_);
  on_head_ = nullptr;
  callback(std::move(head), shared_from_this());
}

http_client::Verdict Transfer::on_head(CURL* easy, ResponseHead head) {
  for (const auto& [name, value] : head.headers) {
    if (!is_utf8(value)) {
      answer_head(std::unexpected("the value of response header " + name + " is not valid UTF-8"));
      return http_client::Verdict::Stop;
    }
  }
  if (jar_) jar_->note_possible_change(easy);
  head_published_ = true;
  answer_head(std::move(head));
  return http_client::Verdict::Continue;
}

http_client::Verdict Transfer::on_body(std::span<const std::uint8_t> piece) {
  // A full queue pauses the transfer; the wake-up given to the queue in start resumes it.
  return body_->push(piece) == BodyQueue::Push::Full ? http_client::Verdict::Pause : http_client::Verdict::Continue;
}

void Transfer::on_end(CURL* easy, http_client::TransferEnd end) {
  if (jar_) jar_->note_possible_change(easy);
  using http_client::TransferOutcome;
  if (!head_published_) {
    answer_head(std::unexpected(end.outcome == TransferOutcome::Failed ? end.failure
                                                                        : std::string("the server sent no response")));
    return;
  }
  if (end.outcome == TransferOutcome::Complete) {
    body_->finish();
  } else {
    body_->fail(end.failure);  // no-op when a cancel has abandoned the body already
  }
}

}  // namespace fetch_service
