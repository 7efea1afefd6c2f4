/*
 * Checks how an invoke body and its headers become a write request or an error text. Each refusal
 * case breaks one thing and leaves the rest readable, so the expected text shows which check
 * answered. The accepting test takes both body forms, raw bytes and a JSON array of numbers.
 * Options that cannot be read are no error: the defaults stand.
 */
#include "services/file/write_file_request.h"

#include <gtest/gtest.h>

#include "text/percent_decode.h"

namespace file_service {
namespace {

using Headers = std::map<std::string, std::string>;

TEST(WriteFileRequest, RefusesWhatItCannotRead) {
  struct Case {
    const char* name;
    std::variant<nlohmann::json, Bytes> body;
    Headers headers;
    std::string expected;
  };
  // A byte ends at 255, so 256 is the first number refused. The octet FF cannot occur in UTF-8,
  // while %00 decodes to valid UTF-8 and is still refused with the same text.
  const Case cases[] = {
      {"JSON object body", nlohmann::json::object(), {{"path", "/d/a"}}, "unexpected invoke body"},
      {"array with a non-byte", nlohmann::json::array({1, 256}), {{"path", "/d/a"}}, "unexpected invoke body"},
      {"array with a negative", nlohmann::json::array({1, -1}), {{"path", "/d/a"}}, "unexpected invoke body"},
      {"array with text", nlohmann::json::array({"a"}), {{"path", "/d/a"}}, "unexpected invoke body"},
      {"no path header", Bytes{1}, {{"options", "{}"}}, "missing file path"},
      {"path not UTF-8", Bytes{1}, {{"path", "%2Fd%2F%FF"}}, "path is not a valid UTF-8"},
      {"path with a NUL", Bytes{1}, {{"path", "%2Fd%00x"}}, "path is not a valid UTF-8"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    Bytes storage;
    const auto parsed = parse_write_file_request(entry.body, entry.headers, storage);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), entry.expected);
  }
}

TEST(WriteFileRequest, DecodesPathBytesAndOptions) {
  Bytes storage;
  const std::variant<nlohmann::json, Bytes> raw = Bytes{0, 1, 255};
  const auto parsed = parse_write_file_request(
      raw, {{"path", "%2Fhome%2Fu%2FDocuments%2FR%C3%A9sum%C3%A9%20(1)%25.docx"}, {"options", R"({"append":true,"mode":384})"}},
      storage);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->path, "/home/u/Documents/R\xC3\xA9sum\xC3\xA9 (1)%.docx");
  EXPECT_EQ(Bytes(parsed->bytes.begin(), parsed->bytes.end()), (Bytes{0, 1, 255}));
  EXPECT_TRUE(parsed->options.append);
  // 384 is the decimal form of octal 0600 (6 * 64), since JSON has no octal numbers.
  EXPECT_EQ(parsed->options.mode, 0600u);

  const std::variant<nlohmann::json, Bytes> numbers = nlohmann::json::array({104, 105});
  const auto from_array = parse_write_file_request(numbers, {{"path", "/d/a"}}, storage);
  ASSERT_TRUE(from_array.has_value());
  EXPECT_EQ(std::string(from_array->bytes.begin(), from_array->bytes.end()), "hi");
}

TEST(WriteFileRequest, UnreadableOptionsLeaveTheDefaults) {
  for (const auto* text : {"", "not json", "[1]", R"({"append":"yes","create":1,"mode":-5})"}) {
    SCOPED_TRACE(text);
    const auto options = parse_write_options(text);
    EXPECT_FALSE(options.append);
    EXPECT_TRUE(options.create);
    EXPECT_FALSE(options.create_new);
    EXPECT_FALSE(options.mode.has_value());
  }
  // A percent sign without two hex digits after it stays as it is: nothing follows it in the first
  // text, and in the second zz is not hex and %4 is one digit short.
  EXPECT_EQ(text::percent_decode("100%"), "100%");
  EXPECT_EQ(text::percent_decode("%zz%4"), "%zz%4");
}

}  // namespace
}  // namespace file_service
