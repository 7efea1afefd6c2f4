/*
 * Pins down the text form of a store: two-space indentation, keys in byte order and no final
 * newline. Each value is written, compared with the exact text and read back. Reading is
 * forgiving, as text that is no JSON object gives an empty store, while writing reports a string
 * it cannot encode.
 */
#include "store_file_format.h"

#include <gtest/gtest.h>

namespace key_value_store {
namespace {

using nlohmann::json;

TEST(StoreFileFormat, WritesTheExactText) {
  // The string with control characters is built with a length of 4 because it starts with a NUL.
  // Its last byte, 7F, is written raw, while 1F and below are escaped. 18446744073709551615 is the
  // largest unsigned 64-bit number and would not survive a signed or floating type.
  const std::pair<json, const char*> cases[] = {
      {json::object(), "{}"},
      {json{{"checkedOutFiles", json::array()}}, "{\n  \"checkedOutFiles\": []\n}"},
      {json{{"k", json::object()}}, "{\n  \"k\": {}\n}"},
      // Nested members come in byte order of their keys; arrays keep their order.
      {json{{"k", json{{"b", 1}, {"B", 2}, {"a", json::array({3, true, nullptr})}}}},
       "{\n  \"k\": {\n    \"B\": 2,\n    \"a\": [\n      3,\n      true,\n      null\n    ],\n    \"b\": 1\n  }\n}"},
      {json{{"s", "quote\" backslash\\ slash/"}}, "{\n  \"s\": \"quote\\\" backslash\\\\ slash/\"\n}"},
      {json{{"s", "\b\f\n\r\t"}}, "{\n  \"s\": \"\\b\\f\\n\\r\\t\"\n}"},
      {json{{"s", std::string("\x00\x01\x1f\x7f", 4)}}, "{\n  \"s\": \"\\u0000\\u0001\\u001f\x7f\"\n}"},
      {json{{"s", "Grüße €"}}, "{\n  \"s\": \"Grüße €\"\n}"},
      {json{{"n", 42}}, "{\n  \"n\": 42\n}"},
      {json{{"n", -7}}, "{\n  \"n\": -7\n}"},
      {json{{"n", 18446744073709551615ull}}, "{\n  \"n\": 18446744073709551615\n}"},
      {json{{"n", 0.1}}, "{\n  \"n\": 0.1\n}"},
      {json{{"n", 2.5}}, "{\n  \"n\": 2.5\n}"},
      {json{{"n", 1.0}}, "{\n  \"n\": 1.0\n}"},
      {json{{"f", false}}, "{\n  \"f\": false\n}"},
  };
  for (const auto& [value, expected] : cases) {
    auto text = serialize_store(value);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, expected);
    // For example, 1.0 keeps its fraction in the text, so it reads back as a floating number.
    EXPECT_EQ(parse_store(*text), value) << "must read back the same";
  }
}

TEST(StoreFileFormat, InvalidUtf8IsASerializeFailure) {
  // The byte FF cannot occur in UTF-8.
  auto text = serialize_store(json{{"s", "\xff"}});
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().starts_with("Failed to serialize store. ")) << text.error();
}

TEST(StoreFileFormat, ReadsOnlyJsonObjects) {
  const std::pair<const char*, json> cases[] = {
      {R"({"a": 1, "a": 2})", json{{"a", 2}}},  // a later duplicate wins
      {"[1, 2]", json::object()},
      {"\"text\"", json::object()},
      {"not json", json::object()},
      {"", json::object()},
      {R"({"a": )", json::object()},  // truncated by a crash
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_store(text), expected) << text;
}

}  // namespace
}  // namespace key_value_store
