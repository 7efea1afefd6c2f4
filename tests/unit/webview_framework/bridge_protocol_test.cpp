#include "webview_framework/bridge/bridge_protocol.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace {

using framework::Bytes;
using framework::IsolationCipher;

std::string base64(const Bytes& bytes) {
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  std::string result(text);
  g_free(text);
  return result;
}

struct Sealed {
  std::string nonce;
  Bytes ciphertext;
};

Sealed seal(const IsolationCipher& cipher, const std::string& plain) {
  const Bytes nonce = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  return {base64(nonce), cipher.encrypt(nonce, Bytes(plain.begin(), plain.end()))};
}

TEST(IpcCall, DecryptsJsonAndRawBodiesWithTheCallHeaders) {
  const auto cipher = *IsolationCipher::generate();
  const auto json = seal(cipher, R"({"path":"/x"})");
  const auto headers = base64(Bytes{'{', '"', 'P', 'a', 't', 'h', '"', ':', '"', 'a', '%', '2', '0', 'b', '"', '}'});
  auto call = framework::decode_ipc_call("file%7Cexists", json.nonce, "application/json", headers, json.ciphertext, cipher);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "file|exists");
  EXPECT_EQ(call->args().at("path"), "/x");
  EXPECT_EQ(call->headers.at("path"), "a%20b") << "header names are lower-cased, values kept as sent";

  const auto raw = seal(cipher, std::string("\0\xff", 2));
  call = framework::decode_ipc_call("file|write-file", raw.nonce, "application/octet-stream", "", raw.ciphertext, cipher);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(std::get<Bytes>(call->body), (Bytes{0, 0xff}));
}

TEST(IpcCall, RefusesWhatDoesNotDecryptOrParse) {
  const auto cipher = *IsolationCipher::generate();
  const auto other_start = *IsolationCipher::generate();
  const auto good = seal(cipher, "{}");
  auto tampered = good.ciphertext;
  tampered[0] ^= 1;
  const auto not_json = seal(cipher, "{oops");
  const struct {
    const char* name;
    Sealed sealed;
    const char* type;
    const IsolationCipher* key;
  } cases[] = {
      {"tampered", {good.nonce, tampered}, "application/json", &cipher},
      {"key of another start", good, "application/json", &other_start},
      {"short nonce", {base64(Bytes{1, 2, 3}), good.ciphertext}, "application/json", &cipher},
      {"truncated tag", {good.nonce, Bytes(good.ciphertext.begin(), good.ciphertext.end() - 1)}, "application/json", &cipher},
      {"not json", not_json, "application/json", &cipher},
      {"unknown payload type", good, "text/plain", &cipher},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(framework::decode_ipc_call("app|name", c.sealed.nonce, c.type, "", c.sealed.ciphertext, *c.key)) << c.name;
}

}  // namespace
