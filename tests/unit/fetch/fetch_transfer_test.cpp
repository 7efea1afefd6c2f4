// Responses: heads, bodies in chunks, redirects, cancels, TLS trust and time limits.
#include "fetch_fixture.h"
#include "services/fetch/transfer.h"

#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace fetch_test {
namespace {

// The iterator's own descriptor on the folder is counted too. That does no harm as long as results
// of this function are compared with each other.
std::size_t open_descriptors() {
  const std::filesystem::directory_iterator entries("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// Bytes the allocator has handed out and not had back.
std::size_t heap_in_use() {
  // The allocator may map large blocks, such as a 4 MiB upload, on their own and count them in
  // hblkhd instead of uordblks, so both are added.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Polls until the condition holds, for 10 seconds at most.
bool eventually(const std::function<bool()>& condition) {
  // The steady clock does not jump when the system time is set. The condition is tested before the
  // deadline, so one that already holds succeeds without any sleep.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

using FetchTransferTest = FetchTest;

TEST_F(FetchTransferTest, HeadHasStatusTextFinalUrlAndLowerCaseHeaders) {
  // The mock writes header values as Latin-1, so these two characters go out as the UTF-8 bytes of "ä".
  instruct({{"op", "program"}, {"path", "/missing"}, {"status", 404}, {"headers", {{"X-Thing", "Wert \u00c3\u00a4"}}}, {"body", "gone"}});
  const auto response = perform(request("GET", platform().url() + "/missing"));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->head["status"], 404);
  EXPECT_EQ(response->head["statusText"], "Not Found");
  EXPECT_EQ(response->head["url"], platform().url() + "/missing");
  bool found = false;
  // The answer may carry other headers as well, so the list is searched. X-Thing must have become
  // x-thing, and the two UTF-8 bytes one "ä".
  for (const auto& pair : response->head["headers"]) found |= pair[0] == "x-thing" && pair[1] == "Wert ä";
  EXPECT_TRUE(found) << response->head.dump();
  EXPECT_EQ(response->body, "gone");

  // Here the character goes out as the single byte E4, which is not UTF-8 on its own. The whole
  // request fails, since a head in JSON could not carry the value.
  instruct({{"op", "program"}, {"path", "/latin"}, {"headers", {{"X-Thing", "Wert \u00e4"}}}});
  const auto latin = perform(request("GET", platform().url() + "/latin"));
  ASSERT_FALSE(latin);
  EXPECT_EQ(latin.error(), "the value of response header x-thing is not valid UTF-8");

  // 299 has no standard reason phrase, so the text is empty and the request still succeeds.
  instruct({{"op", "program"}, {"path", "/odd"}, {"status", 299}});
  const auto odd = perform(request("GET", platform().url() + "/odd"));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->head["statusText"], "");
}

// An answer without body bytes still gets a body handle, and its first read already brings the end
// mark.
TEST_F(FetchTransferTest, EmptyAndNoContentBodiesEndAtOnce) {
  instruct({{"op", "program"}, {"path", "/empty"}, {"status", 200}});
  instruct({{"op", "program"}, {"path", "/none"}, {"status", 204}});
  for (const char* path : {"/empty", "/none"}) {
    const auto rid = core_->fetch(request("GET", platform().url() + path), granted_scopes());
    ASSERT_TRUE(rid);
    const auto head = send(*rid);
    ASSERT_TRUE(head) << head.error();
    const auto chunk = read_body((*head)["rid"]);
    ASSERT_TRUE(chunk);
    // A read answers data followed by a 0 byte, or a lone 1 when the body is over.
    EXPECT_EQ(*chunk, Bytes{1}) << path;
    EXPECT_FALSE(read_body((*head)["rid"])) << "the handle ends with the body";
  }
}

TEST_F(FetchTransferTest, LargeBodyArrivesInChunksThroughAFullQueue) {
  // Larger than the queue, so the transfer must pause and go on again.
  const std::size_t size = fetch_service::kBodyQueueCapacity * 3 + 12345;
  instruct({{"op", "program"}, {"path", "/big"}, {"body", std::string(size, 'x')}});
  const auto rid = core_->fetch(request("GET", platform().url() + "/big"), granted_scopes());
  ASSERT_TRUE(rid);
  const auto head = send(*rid);
  ASSERT_TRUE(head) << head.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the queue fill up
  std::size_t total = 0;
  int chunks = 0;
  // The end mark cannot be mistaken for data, since each data chunk ends in 0: a body of the
  // single byte 1 would arrive as 1, 0. The size limit and the total therefore leave the last byte
  // out.
  while (true) {
    const auto chunk = read_body((*head)["rid"]);
    ASSERT_TRUE(chunk) << chunk.error();
    if (*chunk == Bytes{1}) break;
    ASSERT_EQ(chunk->back(), 0);
    ASSERT_LE(chunk->size() - 1, fetch_service::kMaxBodyChunk);
    total += chunk->size() - 1;
    ++chunks;
  }
  // An exact total shows that pausing and resuming neither lost nor repeated bytes.
  EXPECT_EQ(total, size);
  EXPECT_GT(chunks, 3);
}

TEST_F(FetchTransferTest, UnreadAnswersKeepNeitherTheirRequestNorTheirConnection) {
  instruct({{"op", "program"}, {"path", "/sink"}, {"body", "stored"}});
  const Bytes upload(4 << 20, 'u');
  // Sends an upload, waits for the head and leaves the body unread. The lambda returns a value, so
  // it uses EXPECT, because ASSERT would need a void return; after a failure it answers 0 as the
  // handle.
  const auto send_unread = [&] {
    const auto rid = core_->fetch(request("PUT", platform().url() + "/sink", {}, upload), granted_scopes());
    EXPECT_TRUE(rid);
    const auto head = rid ? send(*rid) : std::unexpected(std::string("no request"));
    EXPECT_TRUE(head) << (head ? "" : head.error());
    return head ? (*head)["rid"].get<framework::ResourceId>() : 0;
  };
  // The first transfer starts the engine's thread and its multi handle, which stay.
  EXPECT_EQ(read_all(send_unread()), "stored");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its handle is freed just after the body ends
  // The baselines are taken after one complete transfer, so what the engine sets up once and keeps
  // is not counted as a leak of the twenty that follow.
  const std::size_t descriptors = open_descriptors();
  const std::size_t heap = heap_in_use();

  std::vector<framework::ResourceId> unread;
  for (int i = 0; i < 20; ++i) unread.push_back(send_unread());

  // Each answer keeps only its queued body: the upload bytes, the handle and the socket are gone.
  EXPECT_TRUE(eventually([&] { return open_descriptors() <= descriptors; }))
      << open_descriptors() << " descriptors open, " << descriptors << " before";
  // Twenty kept uploads would hold 80 MiB. The allowance of 1 MiB is smaller than a single upload,
  // so even one that stays behind fails the check.
  EXPECT_TRUE(eventually([&] { return heap_in_use() < heap + (1 << 20); }))
      << heap_in_use() - heap << " bytes more in use after 20 unread answers to 4 MiB uploads";
  // The bodies must still be readable, though the connections that brought them are closed by now.
  for (const auto rid : unread) EXPECT_EQ(read_all(rid), "stored");
}

// Ten redirects are followed by default and the eleventh is an error. The chain's start comes from
// the mock's reply to the instruction, and the head reports the URL where the chain ended.
TEST_F(FetchTransferTest, RedirectLimit) {
  instruct({{"op", "program"}, {"path", "/end"}, {"body", "arrived"}});
  const auto ten = instruct({{"op", "redirect_chain"}, {"hops", 10}, {"target", platform().url() + "/end"}})["url"].get<std::string>();
  const auto followed = perform(request("GET", ten));
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(followed->head["url"], platform().url() + "/end");

  const auto eleven = instruct({{"op", "redirect_chain"}, {"hops", 11}, {"target", platform().url() + "/end"}})["url"].get<std::string>();
  const auto refused = perform(request("GET", eleven));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("redirects"), std::string::npos) << refused.error();

  auto not_followed = request("GET", ten);
  // Zero means not to follow at all, so the redirect itself is the answer. A limit of 3 on the
  // same chain of ten is an error instead, because following began and ran out.
  not_followed.max_redirections = 0;
  const auto first = perform(not_followed);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->head["status"], 302);

  auto limited = request("GET", ten);
  limited.max_redirections = 3;
  EXPECT_FALSE(perform(limited));
}

TEST_F(FetchTransferTest, CancelEndsAWaitingSend) {
  instruct({{"op", "program"}, {"path", "/slow"}, {"delay", 10}, {"body", "late"}});
  const auto rid = core_->fetch(request("GET", platform().url() + "/slow"), granted_scopes());
  ASSERT_TRUE(rid);
  // A promise can be moved but not copied, so the callback shares it through a pointer. That also
  // keeps it alive if an assertion leaves the test before the callback has run.
  auto promise = std::make_shared<std::promise<std::expected<nlohmann::json, std::string>>>();
  auto future = promise->get_future();
  core_->send(*rid, [promise](auto head) { promise->set_value(std::move(head)); });
  // Gives the request time to get under way, so the cancel meets a send that is already waiting
  // for its head.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(core_->cancel(*rid));
  // The bounded wait keeps a lost callback from hanging the test. The tighter 3 seconds below show
  // that the cancel ended the send, not the delayed answer.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  const auto head = future.get();
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "Request canceled");
}

TEST_F(FetchTransferTest, CancelBodyDropsTheRest) {
  // Four pieces of 1000 bytes with 0.3 seconds between them take about 0.9 seconds, so the rest is
  // still on its way when the first chunk is read.
  instruct({{"op", "program"}, {"path", "/trickle"}, {"body", std::string(4000, 'y')}, {"chunk_size", 1000}, {"chunk_delay", 0.3}});
  const auto rid = core_->fetch(request("GET", platform().url() + "/trickle"), granted_scopes());
  ASSERT_TRUE(rid);
  const auto head = send(*rid);
  ASSERT_TRUE(head);
  const auto body_rid = (*head)["rid"].get<framework::ResourceId>();
  const auto first = read_body(body_rid);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->back(), 0);
  ASSERT_TRUE(core_->cancel_body(body_rid));
  // After the cancel the read is an error and not the end mark, so a dropped body cannot pass for
  // a complete one.
  EXPECT_FALSE(read_body(body_rid));
}

TEST_F(FetchTransferTest, SelfSignedServerIsRefused) {
  // This test needs its own mock process, one that speaks HTTPS.
  auto https = mock_platform::MockPlatformProcess::start({.transport = mock_platform::Transport::Https});
  ASSERT_TRUE(https) << https.error();
  const auto response = perform(request("GET", (*https)->url() + "/api/helper/ping"));
  ASSERT_FALSE(response);
  // The wording comes from the TLS side and may vary, so just the one word is looked for.
  EXPECT_NE(response.error().find("certificate"), std::string::npos) << response.error();
}

TEST_F(FetchTransferTest, StalledServerAndUnreachableHostFailWithClearTexts) {
  // A new core takes the place of the fixture's, with a stall limit shorter than the mock's delay.
  make_core({.connect_timeout = std::chrono::seconds(5), .stall_timeout = std::chrono::seconds(1)});
  instruct({{"op", "program"}, {"path", "/stall"}, {"delay", 4}, {"body", "late"}});
  const auto stalled = perform(request("GET", platform().url() + "/stall"));
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "the server sent no data for 1 second");

  // Slower than a byte a second, but never silent for the stall limit: no stall.
  make_core({.connect_timeout = std::chrono::seconds(5), .stall_timeout = std::chrono::seconds(2)});
  // Four bytes with 1.2 seconds between them take about 3.6 seconds, longer than the limit of 2,
  // but no single gap reaches it. The limit measures silence, not the whole transfer.
  instruct({{"op", "program"}, {"path", "/drip"}, {"body", "drip"}, {"chunk_size", 1}, {"chunk_delay", 1.2}});
  const auto dripped = perform(request("GET", platform().url() + "/drip"));
  ASSERT_TRUE(dripped) << dripped.error();
  EXPECT_EQ(dripped->body, "drip");

  // A TEST-NET address never answers, so only the page's connect limit ends the attempt.
  auto unreachable = request("GET", "http://192.0.2.1:81/");
  // The request's own limit of 300 milliseconds has to win over the 5 seconds of the core.
  unreachable.connect_timeout = std::chrono::milliseconds(300);
  const auto refused = perform(unreachable);
  ASSERT_FALSE(refused);
  // A network without a route may refuse the attempt at once, before the limit is up, so another
  // text about connecting is accepted too.
  EXPECT_TRUE(refused.error() == "could not connect within 300 milliseconds" ||
              refused.error().find("connect") != std::string::npos) << refused.error();
}

}  // namespace
}  // namespace fetch_test
