/*
 * Exercises the queue between a transfer that pushes body bytes and a reader that asks for them
 * one callback at a time. A read is answered at once if data, the end or an error is there, and
 * otherwise waits for the next of these. Data chunks end in a 0 byte and the end of the body is a
 * single 1 byte.
 */
#include <gtest/gtest.h>

#include "services/fetch/body_queue.h"

namespace fetch_service {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Collects answers in the order they are delivered. The reader points to this object, so it must
// outlive a queue in which a read still waits.
struct Reads {
  std::vector<std::expected<BodyChunk, std::string>> answers;
  BodyQueue::Reader reader() {
    return [this](std::expected<BodyChunk, std::string> answer) { answers.push_back(std::move(answer)); };
  }
};

TEST(BodyQueueTest, ChunksCarryTheirMarkerAndTheEndIsOneByte) {
  BodyQueue queue(100, 100, nullptr);
  Reads reads;
  queue.read(reads.reader());  // waits for data
  EXPECT_TRUE(reads.answers.empty());
  // The waiting read takes "ab" immediately, which is why the first answer does not contain the
  // pieces pushed later.
  queue.push(bytes("ab"));
  queue.push(bytes("cd"));
  queue.push(bytes("ef"));
  queue.finish();
  queue.read(reads.reader());  // pieces that queued up come together
  queue.read(reads.reader());
  ASSERT_EQ(reads.answers.size(), 3u);
  // The explicit length keeps the trailing zero, which a string built from the bare literal would
  // lose.
  EXPECT_EQ(reads.answers[0]->bytes, bytes(std::string("ab\0", 3)));
  EXPECT_EQ(reads.answers[1]->bytes, bytes(std::string("cdef\0", 5)));
  EXPECT_EQ(reads.answers[2]->bytes, std::vector<std::uint8_t>{1});
  EXPECT_EQ(reads.answers[2]->kind, BodyChunk::Kind::End);
}

TEST(BodyQueueTest, EmptyBodyGivesOnlyTheEnd) {
  BodyQueue queue(100, 100, nullptr);
  queue.finish();
  Reads reads;
  queue.read(reads.reader());
  ASSERT_EQ(reads.answers.size(), 1u);
  EXPECT_EQ(reads.answers[0]->bytes, std::vector<std::uint8_t>{1});
}

TEST(BodyQueueTest, FullQueueRefusesUntilAReadMakesRoom) {
  int room_calls = 0;
  // The limit of 4 is compared with what is already buffered: at 3 bytes "def" is still taken,
  // making 6, and only then is "ghi" refused. The 3 caps a chunk, so "abc" and "def" are not
  // joined.
  BodyQueue queue(4, 3, [&] { ++room_calls; });
  EXPECT_EQ(queue.push(bytes("abc")), BodyQueue::Push::Taken);
  EXPECT_EQ(queue.push(bytes("def")), BodyQueue::Push::Taken);
  EXPECT_EQ(queue.push(bytes("ghi")), BodyQueue::Push::Full);
  EXPECT_EQ(queue.buffered(), 6u);
  Reads reads;
  EXPECT_EQ(room_calls, 0);
  queue.read(reads.reader());  // "abc" leaves room below the limit: the transfer may go on
  EXPECT_EQ(room_calls, 1);
  EXPECT_EQ(queue.push(bytes("ghi")), BodyQueue::Push::Taken);
  queue.read(reads.reader());
  queue.read(reads.reader());
  EXPECT_EQ(reads.answers[1]->bytes, bytes(std::string("def\0", 4)));
  EXPECT_EQ(reads.answers[2]->bytes, bytes(std::string("ghi\0", 4)));
  // The later reads free space as well, but no push has been refused since, so the callback does
  // not run again.
  EXPECT_EQ(room_calls, 1);
}

TEST(BodyQueueTest, FailureAndAbandonReachWaitingAndLaterReads) {
  BodyQueue failing(10, 10, nullptr);
  Reads reads;
  failing.read(reads.reader());
  failing.fail("connection reset");
  failing.read(reads.reader());
  ASSERT_EQ(reads.answers.size(), 2u);
  EXPECT_EQ(reads.answers[0].error(), "connection reset");
  EXPECT_EQ(reads.answers[1].error(), "connection reset");

  BodyQueue abandoned(10, 10, nullptr);
  abandoned.push(bytes("data"));
  // Unlike a normal end, abandoning drops the queued bytes: the next read gets the error instead
  // of "data".
  abandoned.abandon("Request canceled");
  Reads later;
  abandoned.read(later.reader());
  EXPECT_EQ(later.answers.at(0).error(), "Request canceled");
  EXPECT_EQ(abandoned.buffered(), 0u);
}

}  // namespace
}  // namespace fetch_service
