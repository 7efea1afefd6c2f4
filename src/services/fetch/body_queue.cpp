/*
 * Hands body pieces from the transfer side to the page's reads, with one mutex over all the state.
 * Pieces and waiting readers are never held together: a read waits only when no piece is queued,
 * and a push that finds a reader waiting answers it at once. The end or a failure is reported only
 * once the queued pieces are gone, except that abandon throws them away. Reader callbacks and
 * on_room_ run after the lock is released, so they may call back into the queue.
 */
#include "services/fetch/body_queue.h"

#include <algorithm>

namespace fetch_service {

BodyQueue::BodyQueue(std::size_t capacity, std::size_t max_chunk, std::function<void()> on_room)
    : capacity_(capacity), max_chunk_(max_chunk), on_room_(std::move(on_room)) {}

std::optional<std::expected<BodyChunk, std::string>> BodyQueue::next_answer() {
  if (!pieces_.empty()) {
    // Pieces that queued up while the page was busy go out together, up to the chunk limit.
    Bytes chunk = std::move(pieces_.front());
    pieces_.pop_front();
    // Only the joining is bounded: a first piece larger than max_chunk_ still goes out whole. With
    // a limit of 10 and pieces of 4, 5 and 3 bytes, this answer carries 4 + 5 = 9 and the 3 wait
    // for the next one.
    while (!pieces_.empty() && chunk.size() + pieces_.front().size() <= max_chunk_) {
      chunk.insert(chunk.end(), pieces_.front().begin(), pieces_.front().end());
      pieces_.pop_front();
    }
    // Subtracted before the marker byte is added, since buffered_ counts body bytes only.
    buffered_ -= chunk.size();
    chunk.push_back(kMoreFollows);
    return BodyChunk{std::move(chunk), BodyChunk::Kind::Data};
  }
  if (state_ == State::Finished) return BodyChunk{Bytes{kBodyEnded}, BodyChunk::Kind::End};
  if (state_ == State::Failed) return std::unexpected(failure_);
  return std::nullopt;
}

BodyQueue::Push BodyQueue::push(std::span<const std::uint8_t> piece) {
  Reader reader;
  std::expected<BodyChunk, std::string> answer = std::unexpected(std::string());
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::Open) return Push::Taken;  // dropped: nobody will read it
    // The test looks at what is held before this piece, so the last piece taken may carry
    // buffered_ past capacity_: with a capacity of 100 and 99 held, a piece of 50 makes 149.
    if (readers_.empty() && buffered_ >= capacity_) {
      refused_ = true;
      return Push::Full;
    }
    pieces_.emplace_back(piece.begin(), piece.end());
    buffered_ += piece.size();
    if (readers_.empty()) return Push::Taken;
    reader = std::move(readers_.front());
    readers_.pop_front();
    // There is a value here in every case, because a piece was queued just above.
    answer = std::move(*next_answer());
  }
  reader(std::move(answer));
  return Push::Taken;
}

void BodyQueue::finish() {
  std::deque<Reader> readers;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::Open) return;
    state_ = State::Finished;
    readers.swap(readers_);  // the queue is empty whenever readers wait
  }
  for (auto& reader : readers) reader(BodyChunk{Bytes{kBodyEnded}, BodyChunk::Kind::End});
}

void BodyQueue::fail(std::string reason) {
  std::deque<Reader> readers;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::Open) return;
    state_ = State::Failed;
    failure_ = reason;
    readers.swap(readers_);
  }
  for (auto& reader : readers) reader(std::unexpected(reason));
}

void BodyQueue::abandon(std::string reason) {
  std::deque<Reader> readers;
  {
    std::lock_guard lock(mutex_);
    // Unlike finish and fail, this also acts on a queue that is already Finished, so its unread
    // rest is dropped too.
    pieces_.clear();
    buffered_ = 0;
    state_ = State::Failed;
    failure_ = reason;
    readers.swap(readers_);
  }
  for (auto& reader : readers) reader(std::unexpected(reason));
}

void BodyQueue::read(Reader reader) {
  std::optional<std::expected<BodyChunk, std::string>> answer;
  bool room_made = false;
  {
    std::lock_guard lock(mutex_);
    answer = next_answer();
    if (!answer) {
      // The reader is moved away only when there is no answer, so the call below the lock still
      // has it whenever an answer exists.
      readers_.push_back(std::move(reader));
    } else if (refused_ && buffered_ < capacity_) {
      refused_ = false;
      room_made = true;
    }
    // A waiting reader also makes room: the paused transfer may go on.
    if (!answer && refused_) {
      refused_ = false;
      room_made = true;
    }
  }
  if (answer) reader(std::move(*answer));
  if (room_made && on_room_) on_room_();
}

std::size_t BodyQueue::buffered() const {
  std::lock_guard lock(mutex_);
  return buffered_;
}

}  // namespace fetch_service
