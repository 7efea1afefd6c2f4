/*
 * Plays the page's side of the bridge: seal encrypts a payload as the isolation frame would, and
 * the decoding functions must open it or refuse it. A payload is cut into segments, each encrypted
 * with its own nonce and a label that fixes its place. Answers go back as JSON text, with small
 * byte results inside it. Large bytes go through BulkTransfers instead: an upload must arrive
 * before the call that names it, and a large answer carries only a reference, by which its parts
 * are fetched.
 */
#include "webview_framework/bridge/bridge_protocol.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace {

using framework::Bytes;
using framework::IsolationCipher;
using Nonce = std::array<std::uint8_t, IsolationCipher::kNonceSize>;

// Plays the isolation frame: seals `plain` in segments of `segment_size`.
struct Sealed {
  // One nonce per segment, in the same order as the encrypted segments that lie end to end in
  // bytes.
  std::vector<Nonce> nonces;
  Bytes bytes;
  // Counts plain bytes; encrypted, each segment is 16 bytes longer because of its tag.
  std::size_t segment_size;

  framework::SealedPayload payload(std::string_view type) const { return {nonces, segment_size, type, bytes}; }
};

Sealed seal(const IsolationCipher& cipher, const std::string& plain, std::size_t segment_size = 1024) {
  Sealed sealed{{}, {}, segment_size};
  // Rounds up: 5000 bytes give (5000 + 1023) / 1024 = 5 segments, the last one of 904 bytes. An
  // empty text still gives one segment, so there is something to authenticate.
  const std::size_t count = std::max<std::size_t>(1, (plain.size() + segment_size - 1) / segment_size);
  for (std::size_t i = 0; i < count; ++i) {
    Nonce nonce{};
    // Numbers the segments from 1, which keeps the nonces of one message apart for up to 256
    // segments.
    nonce[0] = static_cast<std::uint8_t>(i + 1);
    sealed.nonces.push_back(nonce);
    const std::string part = plain.substr(std::min(plain.size(), i * segment_size), segment_size);
    // The label holds the index and the count and is authenticated along with the data, so a
    // segment opens only at its own place in a message of the same length.
    const std::string label = framework::segment_label(i, count);
    const auto bytes = cipher.encrypt(nonce, Bytes(part.begin(), part.end()), Bytes(label.begin(), label.end()));
    sealed.bytes.insert(sealed.bytes.end(), bytes.begin(), bytes.end());
  }
  return sealed;
}

TEST(IpcCall, OpensJsonAndSegmentedRawBodiesWithTheCallHeaders) {
  const auto cipher = *IsolationCipher::generate();
  const auto json = seal(cipher, R"({"path":"/x"})");
  auto call = framework::decode_ipc_call("file|exists", json.payload(framework::kJsonPayload),
                                         {{"Path", "a%20b"}, {"ignored", 5}}, cipher);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->args().at("path"), "/x");
  EXPECT_EQ(call->headers, (std::map<std::string, std::string>{{"path", "a%20b"}}))
      << "header names are lower-cased, values kept as sent, non-text values dropped";

  std::string large(5000, '\0');
  // Steps of 7 run through all 256 byte values, zero included, so a raw body that was treated as
  // text would be damaged.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
  const auto raw = seal(cipher, large);
  ASSERT_EQ(raw.nonces.size(), 5u);
  // A null in place of the headers object is accepted.
  call = framework::decode_ipc_call("file|write-file", raw.payload(framework::kBytesPayload), nullptr, cipher);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(std::get<Bytes>(call->body), Bytes(large.begin(), large.end()));
}

TEST(IpcCall, RefusesWhatDoesNotOpenOrParse) {
  const auto cipher = *IsolationCipher::generate();
  const auto other_start = *IsolationCipher::generate();
  // 3000 bytes make segments of 1024, 1024 and 952 bytes, which the changes below rely on.
  const auto good = seal(cipher, std::string(3000, 'x'));
  auto tampered = good;
  tampered.bytes[0] ^= 1;
  auto swapped = good;  // segments moved: each one's place is authenticated
  // The nonces move along with their segments, so each segment still has the right nonce and only
  // its label no longer fits.
  std::swap(swapped.nonces[0], swapped.nonces[1]);
  // Each full segment takes 1024 + 16 = 1040 bytes; rotating the first 2080 bytes by 1040
  // exchanges the first two.
  std::rotate(swapped.bytes.begin(), swapped.bytes.begin() + 1024 + 16, swapped.bytes.begin() + 2 * (1024 + 16));
  auto dropped = good;  // last segment cut off
  dropped.nonces.pop_back();
  // What remains is two whole segments with two nonces. They are refused because their labels were
  // made for a count of three.
  dropped.bytes.resize(2 * (1024 + 16));
  auto truncated = good;
  // Leaves the last segment's tag one byte short.
  truncated.bytes.pop_back();
  // This one decrypts without trouble, so the refusal has to come from the JSON parser.
  const auto not_json = seal(cipher, "{oops");
  const struct {
    const char* name;
    const Sealed* sealed;
    std::string_view type;
    const IsolationCipher* key;
  } cases[] = {
      {"tampered", &tampered, framework::kBytesPayload, &cipher},
      {"segments swapped", &swapped, framework::kBytesPayload, &cipher},
      {"segment dropped", &dropped, framework::kBytesPayload, &cipher},
      {"truncated tag", &truncated, framework::kBytesPayload, &cipher},
      {"key of another start", &good, framework::kBytesPayload, &other_start},
      {"not json", &not_json, framework::kJsonPayload, &cipher},
      {"unknown payload type", &good, "text/plain", &cipher},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(framework::decode_ipc_call("app|name", c.sealed->payload(c.type), nullptr, *c.key)) << c.name;
}

std::string base64(const Bytes& bytes) {
  // GLib allocates the result, so it is copied into the string and then released with g_free.
  gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
  std::string text = encoded;
  g_free(encoded);
  return text;
}

// The page's call message for `sealed`.
nlohmann::json message_for(const Sealed& sealed, std::string_view type) {
  // Nonces have a fixed size, so they are joined without separators.
  Bytes nonces;
  for (const auto& nonce : sealed.nonces) nonces.insert(nonces.end(), nonce.begin(), nonce.end());
  return {{"cmd", "file|exists"},     {"nonces", base64(nonces)},          {"segmentSize", sealed.segment_size},
          {"contentType", type},      {"headers", {{"Path", "a%20b"}}},    {"payload", base64(sealed.bytes)}};
}

TEST(IpcMessage, ParsesTheFramesCallAndRefusesMalformedMessages) {
  const auto cipher = *IsolationCipher::generate();
  const auto sealed = seal(cipher, R"({"path":"/x"})");
  const auto good = message_for(sealed, framework::kJsonPayload);
  auto call = framework::parse_ipc_message(good.dump(), cipher, nullptr);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "file|exists");
  EXPECT_EQ(call->args().at("path"), "/x");
  EXPECT_EQ(call->headers.at("path"), "a%20b");

  // Copies the accepted message and removes one key, so each refused text is wrong in a single
  // way.
  const auto without = [&](const char* key) {
    auto message = good;
    message.erase(key);
    return message.dump();
  };
  // A number sent as text must be refused, not converted.
  auto bad_size = good;
  bad_size["segmentSize"] = "1024";
  for (const auto& text : {std::string("not json"), std::string("[1]"), without("cmd"), without("nonces"),
                           without("payload"), bad_size.dump()})
    EXPECT_FALSE(framework::parse_ipc_message(text, cipher, nullptr)) << text;
}

TEST(IpcMessage, AnswersCarryJsonErrorsAndBytesAndLeaveLargeBytesOnTheLane) {
  const auto cipher = *IsolationCipher::generate();
  framework::BulkTransfers downloads(cipher);
  using framework::encode_ipc_answer;
  // An answer is an object with one key that tells its kind: json, error, bytes or download.
  EXPECT_EQ(encode_ipc_answer(nlohmann::json{{"a", 1}}, &downloads), R"({"json":{"a":1}})");
  EXPECT_EQ(encode_ipc_answer(std::unexpected("forbidden path: /x"), &downloads), R"({"error":"forbidden path: /x"})");
  EXPECT_EQ(encode_ipc_answer(Bytes{0, 255, 7}, &downloads), R"({"bytes":"AP8H"})");

  // One byte below the threshold still travels inside the answer; from the threshold on, the bytes
  // stay on the lane.
  const Bytes below(framework::kBulkAnswerThreshold - 1, 4);
  EXPECT_EQ(nlohmann::json::parse(encode_ipc_answer(below, &downloads))["bytes"], base64(below));
  const Bytes large(framework::kBulkAnswerThreshold, 5);
  EXPECT_EQ(nlohmann::json::parse(encode_ipc_answer(large, nullptr))["bytes"], base64(large))
      << "without a lane, large bytes travel in the answer";
  // The answer now holds only an id, the total size and the part size, from which the page can
  // work out how many parts to fetch.
  const auto answer = nlohmann::json::parse(encode_ipc_answer(large, &downloads))["download"];
  EXPECT_EQ(answer["size"], large.size());
  EXPECT_EQ(answer["partSize"], framework::kBulkPartSize);
  // Part 0 is expected to hold everything, so this test needs the threshold to be no larger than
  // kBulkPartSize.
  const auto part = downloads.download_part(answer["download"].get<std::string>(), 0);
  ASSERT_TRUE(part);
  EXPECT_EQ(Bytes(part->bytes.begin(), part->bytes.end()), large);
}

TEST(IpcCall, ARawPayloadSentAheadOnTheBulkLaneIsTakenByTheCallThatNamesIt) {
  const auto cipher = *IsolationCipher::generate();
  framework::BulkTransfers uploads(cipher);
  const std::string id(32, 'c');
  const std::array<std::uint8_t, 12> nonce{9};
  const Bytes file{1, 2, 3};
  // The label ties the segment to this upload id as well as to its index and count, here segment 0
  // of 1.
  const auto label = framework::upload_segment_label(id, 0, 1);
  // The upload must be complete before the call below, which only names it and carries none of its
  // bytes.
  ASSERT_TRUE(uploads.receive_segment(id, 0, 1, nonce, cipher.encrypt(nonce, file, Bytes(label.begin(), label.end()))));

  // The call's own payload is a small sealed JSON object with the id and the number of segments.
  // It is used unchanged three times, so the different outcomes come from the lane alone.
  const auto reference = seal(cipher, R"({"upload":")" + id + R"(","count":1})");
  EXPECT_FALSE(framework::decode_ipc_call("file|write-file", reference.payload(framework::kUploadPayload), nullptr,
                                          cipher, nullptr))
      << "without a running lane there is nothing to take";
  // The body comes out as plain bytes, just as if the file had been sent inside the call.
  auto call = framework::decode_ipc_call("file|write-file", reference.payload(framework::kUploadPayload), nullptr,
                                         cipher, &uploads);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(std::get<Bytes>(call->body), file);
  EXPECT_FALSE(framework::decode_ipc_call("file|write-file", reference.payload(framework::kUploadPayload), nullptr,
                                          cipher, &uploads))
      << "an upload is handed to one call only";
  // An id that is not text, a missing count and a payload that is not an object must each be
  // refused, even though all three decrypt properly.
  for (const char* bad : {R"({"upload":5,"count":1})", R"({"upload":"x"})", "[]"})
    EXPECT_FALSE(framework::decode_ipc_call("file|write-file", seal(cipher, bad).payload(framework::kUploadPayload),
                                            nullptr, cipher, &uploads))
        << bad;
}

}  // namespace
