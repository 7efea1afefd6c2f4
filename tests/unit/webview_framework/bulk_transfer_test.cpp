/*
 * Drives bulk transfers at three levels: BulkTransfers called directly, the two parsers on literal
 * text, and BulkTransferServer over a loopback socket. On the upload path the test plays the
 * sender: pattern makes the bytes, seal encrypts one segment, receive_segment opens it and
 * take_upload hands over the joined result. Downloads go the other way, offered whole and then
 * fetched by part or taken whole. Sealing and receiving must agree on id, index, count and nonce,
 * so the same values are passed to both sides except where a refusal is under test. The memory
 * tests run in child processes, which report through their exit code.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "address_space_cap.h"

#include "webview_framework/bulk_transfer/bulk_transfer_server.h"
#include "webview_framework/bulk_transfer/bulk_transfers.h"
#include "webview_framework/bulk_transfer/http_request.h"

namespace {

using framework::BulkTransfers;
using framework::Bytes;
using framework::IsolationCipher;
using framework::kBulkSegmentSize;

constexpr const char* kPage = "helper://localhost";
const std::string kId(32, 'a');

// Sealing and receiving both derive the nonce from the index, so they agree without passing it
// along. Only the last byte varies: index 0 ends in 1, index 2 in 3, and index 4095 wraps to 0, so
// nonces are distinct for indexes below 256.
std::array<std::uint8_t, 12> nonce_for(std::size_t index) {
  std::array<std::uint8_t, 12> nonce{};
  nonce[11] = static_cast<std::uint8_t>(index + 1);
  return nonce;
}

// The i / 7 term stretches the cycle from 256 bytes, which i * 31 alone would give, to 1792, so
// misplaced pieces are likelier to show in a comparison.
Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
  return bytes;
}

// Plays the isolation frame: segment `index` of `count` of `plain`, sealed for upload `id`.
Bytes seal(const IsolationCipher& cipher, const Bytes& plain, std::string_view id, std::size_t index, std::size_t count) {
  // Clamping keeps subspan in range for an index past the data. With kBulkSegmentSize + 10 bytes
  // and index 2, begin and end are both the full size, and an empty segment is sealed.
  const auto begin = std::min(plain.size(), index * kBulkSegmentSize);
  const auto end = std::min(plain.size(), begin + kBulkSegmentSize);
  // The label ties the ciphertext to its id, index and count, so opening it under other values
  // fails. It is a named local because the span given to encrypt points into it.
  const auto label = framework::upload_segment_label(id, index, count);
  return cipher.encrypt(nonce_for(index), std::span(plain).subspan(begin, end - begin),
                        {reinterpret_cast<const std::uint8_t*>(label.data()), label.size()});
}

TEST(BulkTransfers, UploadsOpenInAnyOrderAndAreTakenWholeOnce) {
  const auto cipher = *IsolationCipher::generate();
  BulkTransfers transfers(cipher);
  // Three segments: two full ones and a last one of 5 bytes, sent below as 2, 0, 1.
  const Bytes plain = pattern(2 * kBulkSegmentSize + 5);
  for (const std::size_t index : {2u, 0u, 1u})
    ASSERT_TRUE(transfers.receive_segment(kId, index, 3, nonce_for(index), seal(cipher, plain, kId, index, 3)));
  EXPECT_FALSE(transfers.take_upload(kId, 2)) << "the call must name the count it was sealed with";
  // After the refused take the same id can start again with a different count, here one segment of
  // two bytes.
  ASSERT_TRUE(transfers.receive_segment(kId, 0, 1, nonce_for(0), seal(cipher, Bytes{1, 2}, kId, 0, 1)));
  EXPECT_EQ(*transfers.take_upload(kId, 1), (Bytes{1, 2}));
  EXPECT_FALSE(transfers.take_upload(kId, 1)) << "an upload is taken once";
}

TEST(BulkTransfers, SegmentsArrivingTogetherAreJoinedInOrder) {
  const auto cipher = *IsolationCipher::generate();
  BulkTransfers transfers(cipher);
  constexpr std::size_t kCount = 6;
  // Seven bytes short of six full segments, so the last one is partial and the joined size has to
  // come from the real lengths, not from the count.
  const Bytes plain = pattern(kCount * kBulkSegmentSize - 7);
  std::vector<Bytes> sealed;
  // Everything is sealed before the threads start, so they share only read-only buffers and the
  // BulkTransfers object under test.
  for (std::size_t index = 0; index < kCount; ++index) sealed.push_back(seal(cipher, plain, kId, index, kCount));
  std::vector<std::thread> senders;
  // The index is captured by value because each turn of the loop has its own. The rest is captured
  // by reference and outlives the threads, which are joined below.
  for (const std::size_t index : {4u, 1u, 5u, 0u, 3u, 2u})
    senders.emplace_back([&, index] { EXPECT_TRUE(transfers.receive_segment(kId, index, kCount, nonce_for(index), sealed[index])); });
  // All senders must be finished before the take, which needs every segment to be present.
  for (auto& sender : senders) sender.join();
  const auto whole = transfers.take_upload(kId, kCount);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_TRUE(*whole == plain);
}

// A valid segment 1 of 2 is already held when the wrong one arrives. The wrong one must be
// refused, and since no valid segment 0 ever comes, the upload cannot be taken either.
TEST(BulkTransfers, RefusesSegmentsThatDoNotBelong) {
  const auto cipher = *IsolationCipher::generate();
  const auto other_start = *IsolationCipher::generate();
  const Bytes plain = pattern(kBulkSegmentSize + 10);
  const std::string other_id(32, 'b');
  struct Case {
    const char* what;
    std::string id;
    std::size_t index, count;
    Bytes sealed;
  };
  // The last three cases are sealed with the right key and a matching label, so decryption alone
  // would let them through; the length, index and id checks have to refuse them. The first three
  // carry a wrong key or a label that differs from the one they are presented with.
  const Case cases[] = {
      {"sealed under another start's key", kId, 0, 2, seal(other_start, plain, kId, 0, 2)},
      {"sealed for another upload", kId, 0, 2, seal(cipher, plain, other_id, 0, 2)},
      {"moved to another place", kId, 1, 2, seal(cipher, Bytes(plain.begin(), plain.begin() + 10), kId, 0, 2)},
      {"a short segment that is not the last", kId, 0, 2, seal(cipher, Bytes(10), kId, 0, 2)},
      {"an index past the count", kId, 2, 2, seal(cipher, plain, kId, 2, 2)},
      {"an id that is not 128 random bits in hex", "../../etc", 0, 1, seal(cipher, Bytes(3), "../../etc", 0, 1)},
  };
  for (const auto& c : cases) {
    // A fresh object for each case, so one refusal cannot influence the next.
    BulkTransfers transfers(cipher);
    ASSERT_TRUE(transfers.receive_segment(kId, 1, 2, nonce_for(1), seal(cipher, plain, kId, 1, 2)));
    EXPECT_FALSE(transfers.receive_segment(c.id, c.index, c.count, nonce_for(c.index), c.sealed)) << c.what;
    EXPECT_FALSE(transfers.take_upload(kId, 2)) << c.what << ": nothing of the upload may be handed on";
  }
}

TEST(BulkTransfersDeathTest, AnUploadThatCannotBeHeldFailsWithAClearText) {
  const auto cipher = *IsolationCipher::generate();
  const std::size_t count = framework::kMaxUploadSegments;  // 4 GiB in all
  // Only the first three segments get real bytes, although their labels claim the full count.
  const auto plain = pattern(3 * kBulkSegmentSize);
  std::vector<Bytes> sealed;
  // Sealed before the cap is set, so that the limit is met by BulkTransfers and not by the test's
  // own preparation. The child then expects kOutOfMemory from the first segment, from a later one
  // and from the take.
  for (std::size_t index = 0; index < 3; ++index) sealed.push_back(seal(cipher, plain, kId, index, count));
  // In a child process short of memory: the failure must come back as a value, not end the program.
  EXPECT_EXIT(
      {
        test_support::cap_address_space(64 * 1024 * 1024);
        BulkTransfers transfers(cipher);
        const auto first = transfers.receive_segment(kId, 0, count, nonce_for(0), sealed[0]);
        const auto late = transfers.receive_segment(kId, 2, count, nonce_for(2), sealed[2]);
        const auto taken = transfers.take_upload(kId, count);
        const bool clear = !first && first.error() == framework::kOutOfMemory && !late &&
                           late.error() == framework::kOutOfMemory && !taken &&
                           taken.error() == framework::kOutOfMemory;
        std::exit(clear ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Room for an upload must not be set aside on the word of a segment that has not been decrypted.
// If it were, the large counts here would run into the memory cap and give a different error than
// the one expected.
TEST(BulkTransfersDeathTest, AForgedSegmentCostsNoMoreThanItselfWhateverCountItClaims) {
  const auto cipher = *IsolationCipher::generate();
  const auto other_start = *IsolationCipher::generate();
  const Bytes plain = pattern(2 * kBulkSegmentSize + 9);
  struct Forged {
    const char* what;
    std::size_t index, count;
    Bytes sealed;
  };
  // A buffer of kTagSize bytes is a tag with no content, the least a segment can be. If 4096
  // segments make 4 GiB, one is 1 MiB, so a claim of 16 asks for 16 MiB against a cap of 8 MiB.
  const Forged forged[] = {
      {"the shortest last segment of a 4 GiB upload", 4095, 4096, Bytes(IsolationCipher::kTagSize)},
      {"a full first segment of a 4 GiB upload, sealed under another start's key", 0, 4096,
       seal(other_start, plain, kId, 0, 4096)},
      {"a full segment of an upload larger than the memory left", 5, 16, Bytes(kBulkSegmentSize + IsolationCipher::kTagSize)},
  };
  std::vector<Bytes> genuine;
  for (std::size_t index = 0; index < 3; ++index) genuine.push_back(seal(cipher, plain, kId, index, 3));
  // In a child process with little memory to spare: the forged segments must be refused for what they
  // are, not for the room they claim, and leave nothing in the way of the page's own upload.
  EXPECT_EXIT(
      {
        test_support::cap_address_space(8 * 1024 * 1024);
        BulkTransfers transfers(cipher);
        bool clear = true;
        for (const auto& f : forged) {
          const auto refused = transfers.receive_segment(kId, f.index, f.count, nonce_for(f.index), f.sealed);
          // The error text tells the two refusals apart: running out of memory would also refuse
          // the segment, but for the wrong reason.
          if (refused || !refused.error().starts_with("the segment does not decrypt")) {
            // Expectations that fail in the child are not counted by the parent, so details go to
            // stderr, which the death test prints when the exit code is not 0.
            std::fprintf(stderr, "%s: %s\n", f.what, refused ? "accepted" : refused.error().c_str());
            clear = false;
          }
        }
        for (const std::size_t index : {2u, 0u, 1u}) {
          const auto received = transfers.receive_segment(kId, index, 3, nonce_for(index), genuine[index]);
          if (!received) std::fprintf(stderr, "genuine segment %zu: %s\n", index, received.error().c_str());
          // Failures are gathered rather than ending the loop, so each segment that is refused
          // gets its own line.
          clear = clear && received;
        }
        const auto whole = transfers.take_upload(kId, 3);
        clear = clear && whole && *whole == plain;
        std::exit(clear ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BulkTransfers, DownloadPartsAreServedOnceAndUnclaimedTransfersExpire) {
  const auto cipher = *IsolationCipher::generate();
  // The short lifetime of 50 ms lets the expiry checks at the end finish quickly.
  BulkTransfers transfers(cipher, std::chrono::milliseconds(50));
  // Two parts: part 0 is full and part 1 holds the last 3 bytes. Part 1 is asked for first, as
  // parts need not be fetched in order.
  const Bytes answer = pattern(framework::kBulkPartSize + 3);
  const auto id = transfers.offer_download(answer);
  EXPECT_TRUE(framework::is_transfer_id(id));
  const auto last = transfers.download_part(id, 1);
  ASSERT_TRUE(last);
  EXPECT_EQ(Bytes(last->bytes.begin(), last->bytes.end()), Bytes(answer.end() - 3, answer.end()));
  EXPECT_FALSE(transfers.download_part(id, 1)) << "each part once";
  // Index 2 is past the last part.
  EXPECT_FALSE(transfers.download_part(id, 2));
  EXPECT_FALSE(transfers.take_download(id)) << "a download begun in parts is not handed over whole";
  const auto whole = transfers.offer_download(answer);
  ASSERT_TRUE(transfers.take_download(whole));
  EXPECT_TRUE(*transfers.take_download(transfers.offer_download(answer)) == answer);
  EXPECT_FALSE(transfers.take_download(whole)) << "taken once";
  EXPECT_FALSE(transfers.download_part(whole, 0));

  const auto stale = transfers.offer_download(pattern(10));
  ASSERT_TRUE(transfers.receive_segment(kId, 0, 2, nonce_for(0), seal(cipher, pattern(kBulkSegmentSize), kId, 0, 2)));
  // Well past the 50 ms lifetime. What is left by now is an untouched download, one whose part 0
  // was never fetched, and an upload with one of its two segments.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_FALSE(transfers.download_part(stale, 0));
  EXPECT_FALSE(transfers.download_part(id, 0));
  EXPECT_FALSE(transfers.take_upload(kId, 2));
}

TEST(SegmentName, ParsesTheFourFieldsAndNothingElse) {
  const std::string text = kId + "/3/7/000102030405060708090a0b";
  const auto name = framework::parse_segment_name(text);  // views into `text`
  ASSERT_TRUE(name);
  EXPECT_EQ(name->id, kId);
  EXPECT_EQ(name->index, 3u);
  EXPECT_EQ(name->count, 7u);
  // The last hex pair, 0b, is 11.
  EXPECT_EQ(name->nonce[11], 11);
  // In turn: a missing field, a trailing slash, an index that is no number, a negative count, a
  // nonce of 23 digits instead of 24, and one with characters that are not hex.
  for (const std::string& bad : {kId + "/3/7", kId + "/3/7/000102030405060708090a0b/", kId + "/x/7/000102030405060708090a0b",
                                kId + "/3/-7/000102030405060708090a0b", kId + "/3/7/000102030405060708090a0", kId + "/3/7/zz0102030405060708090a0b"})
    EXPECT_FALSE(framework::parse_segment_name(bad)) << bad;
}

// Header names match in any case and spaces around a value are dropped: "content-length:  42 "
// gives 42.
TEST(HttpRequestHead, ParsesWhatTheLaneNeedsAndRefusesTheRest) {
  auto head = framework::parse_request_head(
      "POST /upload/x HTTP/1.1\r\nHost: 127.0.0.1\r\ncontent-length:  42 \r\nOrigin: helper://localhost");
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->method, "POST");
  EXPECT_EQ(head->target, "/upload/x");
  EXPECT_EQ(head->content_length, 42u);
  EXPECT_EQ(head->origin, kPage);
  EXPECT_TRUE(head->keep_alive);
  // HTTP/1.1 connections stay open unless the request says close.
  EXPECT_FALSE(framework::parse_request_head("GET / HTTP/1.1\r\nConnection: close")->keep_alive);

  // Two lengths that disagree, or a chunked body, would leave it unclear where the body ends and
  // the next request on the connection begins, so the whole head is refused.
  for (const char* bad : {"", "GET / HTTP/2", "GET HTTP/1.1", "GET x HTTP/1.1", "GET / HTTP/1.1\r\nno colon",
                          "POST / HTTP/1.1\r\nContent-Length: -1", "POST / HTTP/1.1\r\nContent-Length: 1x",
                          "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2",
                          "POST / HTTP/1.1\r\nTransfer-Encoding: chunked"})
    EXPECT_FALSE(framework::parse_request_head(bad)) << bad;
}

// A plain client on one kept-alive connection.
class LaneClient {
 public:
  explicit LaneClient(const std::string& origin) {
    // The last colon is the one before the port; the first belongs to "http:".
    const auto port = std::stoi(origin.substr(origin.rfind(':') + 1));
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~LaneClient() { ::close(fd_); }

  // Sends one request and returns the status and body of its answer.
  std::pair<int, std::string> request(const std::string& method, const std::string& target, const Bytes& body,
                                      const std::string& origin = kPage) {
    std::string head = method + " " + target + " HTTP/1.1\r\nHost: x\r\nOrigin: " + origin +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    head.append(body.begin(), body.end());
    // send may take only part of the data, so it is repeated from where it stopped until head and
    // body are out.
    for (std::size_t at = 0; at < head.size();) at += static_cast<std::size_t>(::send(fd_, head.data() + at, head.size() - at, 0));
    std::string answer;
    char chunk[65536];
    std::size_t length = std::string::npos, head_end = std::string::npos;
    // The first test guards the sum: until the blank line is found, head_end and length are both
    // npos and must not be added.
    while (head_end == std::string::npos || answer.size() < head_end + 4 + length) {
      const auto got = ::recv(fd_, chunk, sizeof chunk, 0);
      // No expected status equals -1, so a closed connection fails the test instead of leaving it
      // waiting.
      if (got <= 0) return {-1, "connection closed"};
      answer.append(chunk, static_cast<std::size_t>(got));
      if (head_end == std::string::npos && (head_end = answer.find("\r\n\r\n")) != std::string::npos) {
        const auto at = answer.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and stoul stops at the line's end. The search is
        // case-sensitive, so the server must spell the header this way.
        length = std::stoul(answer.substr(at + 16));
      }
    }
    // The status follows "HTTP/1.1 ", which is 9 characters long.
    return {std::stoi(answer.substr(9, 3)), answer.substr(head_end + 4, length)};
  }

 private:
  int fd_ = -1;
};

std::string hex(const std::array<std::uint8_t, 12>& bytes) {
  std::string out;
  for (const auto byte : bytes) out += "0123456789abcdef"[byte >> 4], out += "0123456789abcdef"[byte & 15];
  return out;
}

TEST(BulkTransferServer, MovesUploadsAndDownloadsOverOneConnection) {
  const auto cipher = *IsolationCipher::generate();
  BulkTransfers transfers(cipher);
  // The server works on the same transfers object the test uses directly, so that object is
  // declared first and destroyed last.
  auto server = framework::BulkTransferServer::start(transfers, kPage);
  ASSERT_TRUE(server) << server.error();
  EXPECT_TRUE((*server)->origin().starts_with("http://127.0.0.1:"));
  LaneClient client((*server)->origin());

  const Bytes plain = pattern(kBulkSegmentSize + 100);
  for (std::size_t index = 0; index < 2; ++index) {
    const auto [status, text] = client.request(
        "POST", "/upload/" + kId + "/" + std::to_string(index) + "/2/" + hex(nonce_for(index)), seal(cipher, plain, kId, index, 2));
    EXPECT_EQ(status, 204) << text;
  }
  EXPECT_TRUE(*transfers.take_upload(kId, 2) == plain);

  const Bytes answer = pattern(framework::kBulkPartSize + 100);
  const auto id = transfers.offer_download(answer);
  const auto [status, body] = client.request("GET", "/download/" + id + "/0", {});
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(body == std::string(answer.begin(), answer.begin() + framework::kBulkPartSize)) << "the first part";
  // This and the refusals below share one connection, so the server must keep it open after an
  // error; otherwise the next request would return -1.
  EXPECT_EQ(client.request("GET", "/download/" + id + "/0", {}).first, 404) << "a part is served once";
  EXPECT_EQ(client.request("GET", "/download/" + id + "/1", {}, "https://elsewhere.example").first, 403)
      << "other origins are refused";
  EXPECT_EQ(client.request("PUT", "/download/" + id + "/1", {}).first, 405);
  EXPECT_EQ(client.request("GET", "/upload/" + kId + "/0/1/" + hex(nonce_for(0)), {}).first, 405);
  // A malformed name gives 400. With a well-formed one, 20 zero bytes get as far as decryption and
  // give 403.
  EXPECT_EQ(client.request("POST", "/upload/" + kId + "/0/1/zz", Bytes(20)).first, 400);
  EXPECT_EQ(client.request("POST", "/upload/" + kId + "/0/1/" + hex(nonce_for(0)), Bytes(20)).first, 403)
      << "a segment that does not open";
}

}  // namespace
