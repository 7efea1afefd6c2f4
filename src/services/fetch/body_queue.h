#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fetch_service {

using Bytes = std::vector<std::uint8_t>;

// One answer to the page's read-body: a piece of the body followed by the byte 0, or the single
// byte 1 once the body has ended.
struct BodyChunk {
  Bytes bytes;
  enum class Kind { Data, End } kind;
};

inline constexpr std::uint8_t kMoreFollows = 0;
inline constexpr std::uint8_t kBodyEnded = 1;

// The response body between the transfer thread and the page's reads. It holds a bounded amount:
// when full, the transfer pauses until a read makes room, so a large body is never held whole.
class BodyQueue {
 public:
  using Reader = std::function<void(std::expected<BodyChunk, std::string>)>;

  // `on_room` runs (outside the lock) when a read empties a full queue.
  BodyQueue(std::size_t capacity, std::size_t max_chunk, std::function<void()> on_room);

  enum class Push { Taken, Full };
  // Transfer side. A piece that finds the queue full is not taken: offer it again after on_room.
  Push push(std::span<const std::uint8_t> piece);
  void finish();
  void fail(std::string reason);

  // Page side: answered at once when something is queued, else when it arrives.
  void read(Reader reader);
  // Drops what is queued; waiting and later reads fail with `reason`.
  void abandon(std::string reason);

  std::size_t buffered() const;

 private:
  enum class State { Open, Finished, Failed };
  // Takes the next answer for a reader, if there is one; the lock is held.
  std::optional<std::expected<BodyChunk, std::string>> next_answer();

  const std::size_t capacity_;
  const std::size_t max_chunk_;
  std::function<void()> on_room_;

  mutable std::mutex mutex_;
  std::deque<Bytes> pieces_;
  std::size_t buffered_ = 0;
  bool refused_ = false;  // a push found the queue full, so the transfer waits for room
  State state_ = State::Open;
  std::string failure_;
  std::deque<Reader> readers_;
};

}  // namespace fetch_service
