/*
 * Checks decode_data_url on well-formed links, comparing the media type and the decoded bytes, and
 * on links that must fail with one of two fixed errors.
 */
#include <gtest/gtest.h>

#include "services/fetch/data_url.h"

namespace fetch_service {
namespace {

TEST(DataUrlTest, DecodesMediaTypeAndBody) {
  struct Case {
    const char* url;
    const char* media_type;
    std::string body;
  };
  // AAEC decodes to the bytes 0, 1, 2, and the text after # is no part of the body. Spaces and
  // missing padding are tolerated in base64, and a % without two hex digits stays as it is.
  const Case cases[] = {
      {"data:,Hello%2C%20World!", "text/plain;charset=US-ASCII", "Hello, World!"},
      {"data:text/plain;base64,SGVsbG8=", "text/plain", "Hello"},
      {"data:application/json;charset=utf-8,%7B%7D", "application/json;charset=utf-8", "{}"},
      {"DATA:image/png;BASE64,AAEC#fragment", "image/png", std::string("\0\1\2", 3)},
      {"data:;base64,SGV sbG8", "text/plain;charset=US-ASCII", "Hello"},
      {"data:text/html,100%", "text/html", "100%"},
      {"data:,", "text/plain;charset=US-ASCII", ""},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_data_url(c.url);
    ASSERT_TRUE(decoded) << c.url << ": " << decoded.error();
    EXPECT_EQ(decoded->media_type, c.media_type) << c.url;
    EXPECT_EQ(std::string(decoded->bytes.begin(), decoded->bytes.end()), c.body) << c.url;
  }
}

TEST(DataUrlTest, Failures) {
  EXPECT_EQ(decode_data_url("data:text/plain").error(), kDataUrlUnparsable);
  EXPECT_EQ(decode_data_url("data:;base64,SGVsbG8*").error(), kDataUrlUndecodable);
  // A single base64 character carries six bits, too few for one byte.
  EXPECT_EQ(decode_data_url("data:;base64,A").error(), kDataUrlUndecodable);
}

}  // namespace
}  // namespace fetch_service
