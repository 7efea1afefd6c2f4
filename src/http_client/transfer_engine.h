#pragma once

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "http_client/easy_request.h"
#include "http_client/response_head.h"

namespace http_client {

// Everything libcurl reads while a transfer runs; the engine frees it as soon as the transfer ends.
struct Request {
  EasyRequest easy;
  HeaderList headers;
  std::vector<std::uint8_t> body;  // read in place, so it lives exactly as long as the request
  FollowRedirects follow = FollowRedirects::Yes;
};

enum class Verdict { Continue, Pause, Stop };

enum class TransferOutcome {
  Complete,         // the whole answer arrived
  Failed,           // libcurl's error, a stall, or a cancel; `failure` says which
  StoppedByClient,  // a callback answered Stop; the client knows why
};

struct TransferEnd {
  TransferOutcome outcome;
  std::string failure;
};

// The owner of one transfer. Every callback runs on the engine's thread and must not wait.
class TransferClient {
 public:
  virtual ~TransferClient() = default;

  // The final response head (Pause counts as Continue here).
  virtual Verdict on_head(CURL* easy, ResponseHead head) = 0;
  // The next piece of the body; after Pause the same piece is offered again once resumed.
  virtual Verdict on_body(std::span<const std::uint8_t> piece) = 0;
  // Runs once, last; the head may never have come. The request is freed right after it.
  virtual void on_end(CURL* easy, TransferEnd end) = 0;
};

// Every HTTP transfer of the process on one thread over a libcurl multi handle, so waiting on
// the network never holds a worker that short commands need. A transfer that receives nothing
// and sends nothing for its stall limit fails with a text saying so; a paused one is exempt.
class TransferEngine {
 public:
  static TransferEngine& shared();

  // The client is kept until its on_end has run.
  void start(std::unique_ptr<Request> request, std::shared_ptr<TransferClient> client);
  // Both are ignored for a transfer that has ended already.
  void resume(const TransferClient* client);
  void cancel(const TransferClient* client, std::string reason);
  // Cancels every transfer and waits (at most `limit`) until they have ended.
  void stop_all(std::string reason, std::chrono::milliseconds limit);

 private:
  struct Active;
  struct Start {
    std::unique_ptr<Request> request;
    std::shared_ptr<TransferClient> client;
  };
  struct Resume {
    const TransferClient* client;
  };
  struct Cancel {
    const TransferClient* client;
    std::string reason;
  };
  struct CancelAll {
    std::string reason;
  };
  using Command = std::variant<Start, Resume, Cancel, CancelAll>;

  TransferEngine();
  void post(Command command);
  void run();
  void apply(Command& command);
  void add(Start start);
  void finish(Active& active, TransferEnd end);
  void end_stalled();
  long poll_timeout_ms() const;

  static size_t on_header(char* data, size_t size, size_t count, void* user);
  static size_t on_body(char* data, size_t size, size_t count, void* user);
  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);

  CURLM* multi_;

  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<Command> commands_;
  std::size_t running_ = 0;  // started and not yet ended, under mutex_
  bool thread_started_ = false;

  // Engine thread only.
  std::unordered_map<const TransferClient*, std::unique_ptr<Active>> active_;
};

}  // namespace http_client
