#include "text/base64.h"

#include <gtest/gtest.h>

namespace text {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(Base64, EncodesWithAndWithoutPadding) {
  const struct {
    std::string_view plain;
    std::string_view padded;
    std::string_view unpadded;
  } cases[] = {
      {"", "", ""},          {"f", "Zg==", "Zg"},         {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"}, {"foob", "Zm9vYg==", "Zm9vYg"}, {"\xff\xfe\xfd", "//79", "//79"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.plain);
    const Bytes plain = bytes_of(entry.plain);
    EXPECT_EQ(base64_encode(plain, Base64Padding::Padded), entry.padded);
    EXPECT_EQ(base64_encode(plain, Base64Padding::Unpadded), entry.unpadded);
    EXPECT_EQ(base64_decode(entry.padded, Base64Padding::Padded), plain);
    EXPECT_EQ(base64_decode(entry.unpadded, Base64Padding::Unpadded), plain);
    EXPECT_EQ(forgiving_base64_decode(entry.padded), plain);
    EXPECT_EQ(forgiving_base64_decode(entry.unpadded), plain);
  }
}

// Strict decoding gives each byte sequence one text; forgiving decoding takes what browsers take.
TEST(Base64, StrictRefusesWhatForgivingAccepts) {
  const struct {
    std::string_view text;
    bool strict_unpadded;
    bool forgiving;
  } cases[] = {
      {"Zh", false, true},        // unused bits set
      {"Zg==", false, true},      // padding where none belongs
      {"Z m\n8=", false, true},   // whitespace
      {"Zm8", true, true},
      {"Z", false, false},        // a lone character is never a byte
      {"Zm-v", false, false},     // outside the alphabet (URL-safe)
      {"Zm9v=", false, false},    // padding after a whole group
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.text);
    EXPECT_EQ(base64_decode(entry.text, Base64Padding::Unpadded).has_value(), entry.strict_unpadded);
    EXPECT_EQ(forgiving_base64_decode(entry.text).has_value(), entry.forgiving);
  }
  EXPECT_FALSE(base64_decode("Zg=", Base64Padding::Padded).has_value()) << "padded text comes in groups of four";
}

}  // namespace
}  // namespace text
