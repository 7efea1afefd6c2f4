/*
 * Checks the table of compressed page files and the server that answers requests from it. Served
 * bodies are compared with the fixture files on disk, so the table must be built from the same
 * files. For HTML pages the tests also check the content security policy, which the server builds
 * from the given options, script and style hashes, and a nonce made for each request.
 */
#include "webview_framework/asset_server.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <sstream>

namespace embedded_assets {
const framework::AssetTable& fixture_page();
}

namespace {

using framework::serve_asset;

// A file that cannot be opened gives an empty string and no failure here, so a wrong path shows up
// only as a mismatch in the caller.
std::string file_text(const std::string& relative) {
  std::ifstream in(std::string(FIXTURE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string body_of(const framework::AssetResponse& response) { return {response.body.begin(), response.body.end()}; }

// The first text is the base policy; the second is the frame source that the served policy must
// add to default-src.
constexpr framework::AssetServerOptions kOptions{"default-src 'self'; style-src 'self' 'unsafe-inline'",
                                                 "isolation-1234://localhost/", ""};

TEST(AssetTable, EveryEntryDecompressesToTheFileBytes) {
  const auto& table = embedded_assets::fixture_page();
  for (const auto& entry : table.entries()) {
    const auto bytes = table.get(entry.key);
    ASSERT_TRUE(bytes) << entry.key;
    // Keys start with a slash, so the folder name and the key join without a separator.
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), file_text("fixture_page" + std::string(entry.key)));
  }
  EXPECT_FALSE(table.get("/missing.js"));
  EXPECT_TRUE(table.get("assets/app.js")) << "keys are found without their leading slash too";
}

TEST(AssetTable, CorruptStreamIsNotServed) {
  const unsigned char garbage[] = {0xff, 0x00, 0x12, 0x34};
  EXPECT_FALSE(framework::brotli_decompress(garbage));
  const auto& table = embedded_assets::fixture_page();
  // The entry must exist in the fixture, since the search result is used without a check against
  // the end.
  const auto& font = *std::find_if(table.entries().begin(), table.entries().end(),
                                   [](const auto& e) { return e.key == "/assets/font.woff2"; });
  EXPECT_FALSE(framework::brotli_decompress(font.brotli_stream.first(font.brotli_stream.size() / 2)))
      << "a truncated stream must not pass as a short file";
}

TEST(AssetServer, RequestPathsResolveWithFallbacks) {
  const auto& table = embedded_assets::fixture_page();
  const std::string index = file_text("fixture_page/index.html");
  // A path that names no file falls back in steps: /about finds about.html, /guide/ finds
  // guide/index.html, and /settings ends at index.html. The query and fragment are cut off, %2E is
  // decoded to a dot, and a slash after a file name is ignored. Bytes that are not valid UTF-8, as
  // in the last row, also end at index.html.
  const struct {
    const char* path;
    std::string expected_body;
  } cases[] = {
      {"/", index},
      {"", index},
      {"/index.html?x=1#top", index},
      {"/settings", index},
      {"/about", file_text("fixture_page/about.html")},
      {"/guide/", file_text("fixture_page/guide/index.html")},
      {"/assets/app%2Ejs", file_text("fixture_page/assets/app.js")},
      {"/assets/app.js/", file_text("fixture_page/assets/app.js")},
      {"/%ff%fe", index},
  };
  for (const auto& c : cases) {
    const auto response = serve_asset(table, c.path, kOptions);
    ASSERT_TRUE(response) << c.path;
    EXPECT_EQ(body_of(*response), c.expected_body) << c.path;
  }
}

TEST(AssetServer, ContentTypesFollowTheFileName) {
  const auto& table = embedded_assets::fixture_page();
  // Of these types only the HTML page carries a policy.
  const struct {
    const char* path;
    const char* type;
    bool has_policy;
  } cases[] = {
      {"/", "text/html", true},
      {"/assets/app.js", "text/javascript", false},
      {"/assets/app.css", "text/css", false},
      {"/assets/font.woff2", "font/woff2", false},
  };
  for (const auto& c : cases) {
    const auto response = serve_asset(table, c.path, kOptions);
    ASSERT_TRUE(response) << c.path;
    EXPECT_EQ(response->content_type, c.type) << c.path;
    EXPECT_EQ(response->content_security_policy.has_value(), c.has_policy) << c.path;
  }
}

// Builds a policy source the way a browser does: the SHA-256 of the exact text, in base64, inside
// single quotes.
std::string sha256_source(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // The 32 digest bytes become 44 characters and a closing NUL, 45 in all, so 64 are enough.
  unsigned char encoded[64] = {};
  EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

TEST(AssetServer, PagePolicyCarriesHashesAndFrameSource) {
  const auto response = serve_asset(embedded_assets::fixture_page(), "/", kOptions);
  ASSERT_TRUE(response);
  const std::string global = sha256_source(file_text("global_script.js"));
  // The options have no script-src, so the server adds one at the end with 'self' and the hash of
  // the global script. The frame source joins default-src, and style-src stays as given.
  EXPECT_EQ(*response->content_security_policy,
            "default-src 'self' isolation-1234://localhost/; style-src 'self' 'unsafe-inline'; script-src 'self' " + global);
}

TEST(AssetServer, InlineScriptsAreHashedAndNoncesAreFreshPerRequest) {
  const auto& table = embedded_assets::fixture_page();
  const auto first = serve_asset(table, "/frame.html", kOptions);
  const auto second = serve_asset(table, "/frame.html", kOptions);
  ASSERT_TRUE(first && second);
  const std::string policy = *first->content_security_policy;
  // The hash covers every character between the tags, so a change to the inline code in
  // frame.html, even a space, needs the same change here.
  EXPECT_NE(policy.find(sha256_source("window.a = 1;")), std::string::npos) << policy;
  EXPECT_NE(policy.find(sha256_source("window.b = 2;")), std::string::npos) << policy;
  EXPECT_NE(policy.find(sha256_source("iframe { display: none; }")), std::string::npos) << policy;
  // This placeholder must have been replaced in the page by the request's nonce.
  EXPECT_EQ(body_of(*first).find("__HELPER_SCRIPT_NONCE__"), std::string::npos);
  const auto nonce_at = policy.find("'nonce-");
  ASSERT_NE(nonce_at, std::string::npos);
  // Skips the 7 characters of the opening 'nonce- and reads up to the closing quote, so
  // 'nonce-abc' gives abc.
  const std::string nonce = policy.substr(nonce_at + 7, policy.find('\'', nonce_at + 7) - nonce_at - 7);
  EXPECT_NE(body_of(*first).find("nonce=\"" + nonce + "\""), std::string::npos) << "the page carries the nonce the policy allows";
  // Page and options were the same both times, so the difference has to come from a value made per
  // request.
  EXPECT_NE(*first->content_security_policy, *second->content_security_policy);
}

}  // namespace
