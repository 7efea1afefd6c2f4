/*
 * Runs all transfers on one detached thread that is started by the first command. Public calls
 * only queue a command under mutex_ and wake that thread; its loop applies the queue, lets libcurl
 * work, ends finished, stopped and stalled transfers, then sleeps in the poll. libcurl's callbacks
 * run inside that loop and reach their transfer through the Active pointer set in add(). Transfers
 * end through finish(), which makes the last client call and lowers running_, the count that
 * stop_all() waits on.
 */
#include "http_client/transfer_engine.h"

#include <algorithm>
#include <thread>

namespace http_client {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kReceiveBufferBytes = 256 * 1024;
constexpr long kLongestPollMs = 1000;
constexpr long kIdlePollMs = 60'000;  // nothing to time; new commands wake the thread anyway

}  // namespace

// The state of one transfer. libcurl holds its raw address for the callbacks, so it lives behind a
// unique_ptr and stays put when the map rehashes.
struct TransferEngine::Active {
  std::unique_ptr<Request> request;
  std::shared_ptr<TransferClient> client;
  HeadReader reader;
  bool in_multi = false;
  bool head_given = false;
  bool paused = false;  // by its client, so the stall limit does not apply
  bool stop = false;    // a callback answered Stop
  curl_off_t uploaded = 0;
  Clock::time_point last_activity = Clock::now();

  // Hands the final head to the client; false when the client refused it.
  bool give_head(ResponseHead head) {
    // Set before the client is called; from here on, header lines are treated as trailers and
    // finish() no longer looks for a held-back redirect.
    head_given = true;
    if (client->on_head(request->easy.handle(), std::move(head)) == Verdict::Stop) stop = true;
    return !stop;
  }
};

TransferEngine& TransferEngine::shared() {
  static auto* engine = new TransferEngine;  // never destroyed: its thread may outlive static destruction
  return *engine;
}

// If set-up fails multi_ stays null, and add() then ends each transfer as failed instead of
// running it.
TransferEngine::TransferEngine() : multi_(ensure_curl_initialised() == CURLE_OK ? curl_multi_init() : nullptr) {}

void TransferEngine::start(std::unique_ptr<Request> request, std::shared_ptr<TransferClient> client) {
  post(Start{std::move(request), std::move(client)});
}

void TransferEngine::resume(const TransferClient* client) { post(Resume{client}); }

void TransferEngine::cancel(const TransferClient* client, std::string reason) {
  post(Cancel{client, std::move(reason)});
}

// Must not be called from a client callback: those run on the engine thread, which would then wait
// for itself until the limit passes.
void TransferEngine::stop_all(std::string reason, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!thread_started_) return;
  commands_.emplace_back(CancelAll{std::move(reason)});
  curl_multi_wakeup(multi_);
  idle_.wait_for(lock, limit, [this] { return running_ == 0; });
}

void TransferEngine::post(Command command) {
  std::lock_guard lock(mutex_);
  // Counted when queued rather than when added, so stop_all() also waits for a transfer the thread
  // has not picked up yet.
  if (std::holds_alternative<Start>(command)) ++running_;
  commands_.push_back(std::move(command));
  if (!thread_started_) {
    thread_started_ = true;
    std::thread([this] { run(); }).detach();
  }
  // A wake-up sent while the thread is not polling makes its next poll return at once, so a
  // command queued just before the poll does not sit there until the timeout.
  curl_multi_wakeup(multi_);
}

void TransferEngine::run() {
  for (;;) {
    std::vector<Command> commands;
    {
      std::lock_guard lock(mutex_);
      // Taking the whole queue keeps the lock short. Commands are applied without it because
      // client callbacks may post new ones, and finish() locks the same mutex.
      commands.swap(commands_);
    }
    for (Command& command : commands) apply(command);

    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      void* owner = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
      auto& active = *static_cast<Active*>(owner);
      // Copied out now, because removing the handle in finish() invalidates the message.
      const CURLcode result = message->data.result;
      // Checked before the result: a callback that refuses data makes libcurl report a write
      // error, which would otherwise look like a failure.
      if (active.stop) {
        finish(active, {TransferOutcome::StoppedByClient, {}});
      } else if (result == CURLE_OK) {
        finish(active, {TransferOutcome::Complete, {}});
      } else {
        finish(active, {TransferOutcome::Failed, active.request->easy.describe(result)});
      }
    }
    // A Stop answered inside curl_easy_pause may not show up as a finished transfer.
    std::vector<Active*> stopped;
    // Collected first, since finish() erases from active_ and would break the iteration.
    for (const auto& [client, active] : active_) {
      if (active->stop) stopped.push_back(active.get());
    }
    for (Active* active : stopped) finish(*active, {TransferOutcome::StoppedByClient, {}});
    end_stalled();

    if (curl_multi_poll(multi_, nullptr, 0, static_cast<int>(poll_timeout_ms()), nullptr) != CURLM_OK) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // no multi handle: do not spin
    }
  }
}

void TransferEngine::apply(Command& command) {
  if (auto* start = std::get_if<Start>(&command)) return add(std::move(*start));
  if (auto* resume = std::get_if<Resume>(&command)) {
    // The pointer serves only as a lookup key here, so a command for a transfer that has ended
    // finds no entry and does nothing.
    const auto found = active_.find(resume->client);
    if (found == active_.end() || !found->second->paused) return;
    Active& active = *found->second;
    // Must come before curl_easy_pause, which may call on_body right away; if the client pauses
    // again there, clearing the flag afterwards would lose that pause. The stall clock restarts
    // too, so time spent paused is not held against the transfer.
    active.paused = false;
    active.last_activity = Clock::now();
    curl_easy_pause(active.request->easy.handle(), CURLPAUSE_CONT);  // may hand over the held piece at once
    return;
  }
  if (auto* cancel = std::get_if<Cancel>(&command)) {
    const auto found = active_.find(cancel->client);
    if (found != active_.end()) finish(*found->second, {TransferOutcome::Failed, cancel->reason});
    return;
  }
  const auto& reason = std::get<CancelAll>(command).reason;
  while (!active_.empty()) finish(*active_.begin()->second, {TransferOutcome::Failed, reason});
}

void TransferEngine::add(Start start) {
  // Read before the request is moved into the new Active.
  const FollowRedirects follow = start.request->follow;
  auto active = std::make_unique<Active>(Active{std::move(start.request), std::move(start.client), HeadReader(follow)});
  CURL* easy = active->request->easy.handle();
  const bool configured =
      curl_easy_setopt(easy, CURLOPT_PRIVATE, active.get()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TransferEngine::on_header) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, active.get()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TransferEngine::on_body) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, active.get()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &TransferEngine::on_progress) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, active.get()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes) == CURLE_OK;
  const TransferClient* key = active->client.get();
  Active& added = *active_.emplace(key, std::move(active)).first->second;
  added.in_multi = multi_ != nullptr && configured && curl_multi_add_handle(multi_, easy) == CURLM_OK;
  if (!added.in_multi) finish(added, {TransferOutcome::Failed, "could not start the HTTP transfer"});
}

// Ends one transfer on the engine thread. The Active is destroyed in here, so callers must not
// touch the reference afterwards.
void TransferEngine::finish(Active& active, TransferEnd end) {
  CURL* easy = active.request->easy.handle();
  // libcurl requires a handle to leave the multi handle before it is freed. A transfer that could
  // not be added skips this.
  if (active.in_multi) curl_multi_remove_handle(multi_, easy);

  // A redirect that libcurl did not follow after all is the answer.
  if (end.outcome != TransferOutcome::Failed && !active.head_given) {
    if (auto held = active.reader.take_held_back(); held) {
      if (!active.give_head(std::move(*held))) end = {TransferOutcome::StoppedByClient, {}};
    } else {
      end = {TransferOutcome::Failed, "the server sent no response"};
    }
  }
  const auto found = active_.find(active.client.get());
  // Ownership moves to a local, so the entry is already gone while on_end runs and the objects
  // still live until the resets below.
  auto owned = std::move(found->second);
  active_.erase(found);
  owned->client->on_end(easy, std::move(end));
  owned->request.reset();  // the handle, its header list and the request body go now
  owned.reset();           // then the client, which may hold what the handle used (a cookie share)

  // Lowered only after the client and request are released, so a stop_all() that sees zero knows
  // that every on_end has returned.
  std::lock_guard lock(mutex_);
  --running_;
  if (running_ == 0) idle_.notify_all();
}

void TransferEngine::end_stalled() {
  const auto now = Clock::now();
  std::vector<Active*> stalled;
  for (const auto& [client, active] : active_) {
    // With a 60 s limit and the last byte at second 100, the transfer ends at the first check from
    // second 160 on.
    if (!active->paused && now - active->last_activity >= active->request->easy.limits().stall_timeout) {
      stalled.push_back(active.get());
    }
  }
  for (Active* active : stalled) finish(*active, {TransferOutcome::Failed, active->request->easy.describe_stall()});
}

long TransferEngine::poll_timeout_ms() const {
  if (active_.empty()) return kIdlePollMs;
  auto wait = std::chrono::milliseconds(kLongestPollMs);
  const auto now = Clock::now();
  for (const auto& [client, active] : active_) {
    if (active->paused) continue;
    const auto due = active->last_activity + active->request->easy.limits().stall_timeout;
    // Rounded up so that the thread does not wake early and spin: 0.4 ms left becomes 1 ms, not 0.
    // A deadline already past counts as zero.
    wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(std::max(due - now, Clock::duration::zero())));
  }
  return static_cast<long>(wait.count());
}

size_t TransferEngine::on_header(char* data, size_t size, size_t count, void* user) {
  auto& active = *static_cast<Active*>(user);
  const size_t length = size * count;
  active.last_activity = Clock::now();
  if (active.head_given) return length;  // trailers
  auto head = active.reader.take_line(std::string_view(data, length), active.request->easy.handle());
  // Returning a count other than the length makes libcurl abort; give_head() has already set stop,
  // so run() reports it as the client's choice.
  if (head && !active.give_head(std::move(*head))) return 0;  // a refused head stops the transfer
  return length;
}

size_t TransferEngine::on_body(char* data, size_t size, size_t count, void* user) {
  auto& active = *static_cast<Active*>(user);
  const size_t length = size * count;
  active.last_activity = Clock::now();
  // libcurl does not deliver the body of a redirect it follows, so a body arriving before any head
  // belongs to the held-back redirect, whose head must reach the client first.
  if (!active.head_given) {
    auto held = active.reader.take_held_back();
    if (!held || !active.give_head(std::move(*held))) {
      active.stop = true;
      return 0;
    }
  }
  if (active.stop) return 0;
  const std::span<const std::uint8_t> piece(reinterpret_cast<const std::uint8_t*>(data), length);
  switch (active.client->on_body(piece)) {
    case Verdict::Continue:
      return length;
    case Verdict::Pause:
      // Takes the transfer out of the stall check until a Resume clears the flag.
      active.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    case Verdict::Stop:
      active.stop = true;
      return 0;
  }
  return 0;
}

int TransferEngine::on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto& active = *static_cast<Active*>(user);
  // Sending the request body counts as activity too: a large upload may take long before any answer.
  if (uploaded != active.uploaded) {
    active.uploaded = uploaded;
    active.last_activity = Clock::now();
  }
  return 0;
}

}  // namespace http_client
