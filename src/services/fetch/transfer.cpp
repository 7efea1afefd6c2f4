#include "services/fetch/transfer.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <unordered_set>

#include "http_client/status_reason.h"
#include "text/ascii.h"

namespace fetch_service {
namespace {

constexpr long kReceiveBufferBytes = 256 * 1024;
constexpr int kPollMilliseconds = 1000;

// Live transfers, so exit can stop them before the process tears down libcurl.
struct Registry {
  std::mutex mutex;
  std::condition_variable emptied;
  std::unordered_set<Transfer*> live;
  std::vector<std::weak_ptr<Transfer>> handles;
};
Registry& registry() {
  static auto* instance = new Registry;  // never destroyed: threads may outlive static destruction
  return *instance;
}

using text::ascii_lower;
using text::trim;

long status_of(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

std::shared_ptr<Transfer> Transfer::start(std::unique_ptr<PreparedRequest> request, std::shared_ptr<CookieJar> jar,
                                          HeadCallback on_head) {
  std::shared_ptr<Transfer> transfer(new Transfer(std::move(request), std::move(jar), std::move(on_head)));
  {
    auto& live = registry();
    std::lock_guard lock(live.mutex);
    live.live.insert(transfer.get());
    std::erase_if(live.handles, [](const auto& handle) { return handle.expired(); });
    live.handles.push_back(transfer);
  }
  std::thread([transfer] {
    transfer->run();
    auto& live = registry();
    std::lock_guard lock(live.mutex);
    live.live.erase(transfer.get());
    live.emptied.notify_all();
  }).detach();
  return transfer;
}

Transfer::Transfer(std::unique_ptr<PreparedRequest> request, std::shared_ptr<CookieJar> jar, HeadCallback on_head)
    : request_(std::move(request)), jar_(std::move(jar)), on_head_(std::move(on_head)), multi_(curl_multi_init()) {
  // The queue's wake-up may outlive this object inside a late read, so it holds no strong reference.
  body_ = std::make_shared<BodyQueue>(kBodyQueueCapacity, kMaxBodyChunk, [this] {
    resume_ = true;
    wake();
  });
}

Transfer::~Transfer() {
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

void Transfer::wake() {
  if (multi_ != nullptr) curl_multi_wakeup(multi_);
}

void Transfer::cancel(const std::string& reason) {
  {
    std::lock_guard lock(cancel_mutex_);
    if (!cancel_reason_) cancel_reason_ = reason;
  }
  body_->abandon(reason);
  wake();
}

void Transfer::stop_all(std::chrono::milliseconds limit) {
  auto& live = registry();
  std::vector<std::shared_ptr<Transfer>> running;
  {
    std::lock_guard lock(live.mutex);
    for (const auto& handle : live.handles) {
      if (auto transfer = handle.lock()) running.push_back(std::move(transfer));
    }
  }
  for (const auto& transfer : running) transfer->cancel("Request canceled");
  running.clear();
  std::unique_lock lock(live.mutex);
  live.emptied.wait_for(lock, limit, [&] { return live.live.empty(); });
}

void Transfer::run() {
  CURL* easy = request_->easy.handle();
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);

  if (multi_ == nullptr || curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    finish(CURLE_OUT_OF_MEMORY);
    return;
  }
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    {
      std::lock_guard lock(cancel_mutex_);
      if (cancel_reason_) break;
    }
    if (resume_.exchange(false)) curl_easy_pause(easy, CURLPAUSE_CONT);
    int running = 0;
    if (const CURLMcode code = curl_multi_perform(multi_, &running); code != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, nullptr);
  }
  curl_multi_remove_handle(multi_, easy);
  finish(result);
}

void Transfer::finish(CURLcode result) {
  CURL* easy = request_->easy.handle();
  if (jar_) jar_->note_possible_change(easy);
  std::optional<std::string> cancelled;
  {
    std::lock_guard lock(cancel_mutex_);
    cancelled = cancel_reason_;
  }
  if (!head_answered_) {
    if (cancelled) {
      head_answered_ = true;
      on_head_(std::unexpected(*cancelled));
    } else if (result == CURLE_OK && redirect_head_) {
      publish(std::move(*redirect_head_));
    } else {
      head_answered_ = true;
      on_head_(std::unexpected(result == CURLE_OK ? std::string("the server sent no response")
                                                  : request_->easy.describe(result)));
    }
  }
  if (!head_published_) return;
  if (cancelled) return;  // cancel has abandoned the body already
  if (result == CURLE_OK) {
    body_->finish();
  } else {
    body_->fail(request_->easy.describe(result));
  }
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* user) {
  auto& self = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (self.head_answered_) return length;  // trailers
  if (line.starts_with("HTTP/")) {
    self.current_headers_.clear();
    return length;
  }
  if (trim(line).empty()) {
    self.end_of_head();
    return self.head_answered_ && !self.head_published_ ? 0 : length;  // a refused head stops the transfer
  }
  if ((line.front() == ' ' || line.front() == '\t') && !self.current_headers_.empty()) {
    self.current_headers_.back().second += " " + std::string(trim(line));  // folded line
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  self.current_headers_.emplace_back(ascii_lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  return length;
}

void Transfer::end_of_head() {
  CURL* easy = request_->easy.handle();
  const long status = status_of(easy);
  if (status >= 100 && status < 200 && status != 101) return;  // interim answer; the real one follows

  ResponseHead head;
  head.status = status;
  head.status_text = std::string(http_client::canonical_reason(status).value_or(""));
  char* url = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
  head.url = url != nullptr ? url : "";
  head.headers = std::move(current_headers_);
  current_headers_.clear();

  const bool has_location =
      std::ranges::any_of(head.headers, [](const HeaderPair& pair) { return pair.first == "location"; });
  if (request_->follow == FollowRedirects::Yes && status >= 300 && status < 400 && status != 304 && has_location) {
    redirect_head_ = std::move(head);  // libcurl follows it, or fails on the redirect limit
    return;
  }
  redirect_head_.reset();
  publish(std::move(head));
}

bool Transfer::publish(ResponseHead head) {
  head_answered_ = true;
  for (const auto& [name, value] : head.headers) {
    if (!is_utf8(value)) {
      on_head_(std::unexpected("the value of response header " + name + " is not valid UTF-8"));
      return false;
    }
  }
  if (jar_) jar_->note_possible_change(request_->easy.handle());
  head_published_ = true;
  on_head_(std::move(head));
  return true;
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* user) {
  auto& self = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!self.head_answered_ && self.redirect_head_) self.publish(std::move(*self.redirect_head_));
  if (!self.head_published_) return 0;
  const std::span<const std::uint8_t> piece(reinterpret_cast<const std::uint8_t*>(data), length);
  if (self.body_->push(piece) == BodyQueue::Push::Full) return CURL_WRITEFUNC_PAUSE;
  return length;
}

}  // namespace fetch_service
