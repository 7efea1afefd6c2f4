/*
 * Checks how a command's JSON arguments are read as typed values, and the exact error texts, which
 * name both the key and the command.
 */
#include "webview_framework/bridge/arguments.h"

#include <gtest/gtest.h>

namespace {

TEST(Arguments, MissingAndMistypedKeysGiveTheBridgeError) {
  const auto args = nlohmann::json::parse(R"({"url": 5, "flag": "yes", "name": "x", "nothing": null})");
  const framework::Arguments arguments("download_and_extract_zip", args);
  EXPECT_EQ(arguments.string("name").value(), "x");
  EXPECT_EQ(arguments.string("authToken").error(),
            "invalid args `authToken` for command `download_and_extract_zip`: command download_and_extract_zip missing "
            "required key authToken");
  EXPECT_EQ(arguments.string("url").error(),
            "invalid args `url` for command `download_and_extract_zip`: invalid type: integer `5`, expected a string");
  // The default is for an absent key only; a value of the wrong type is an error and does not
  // quietly become false.
  EXPECT_EQ(arguments.optional_bool("flag", false).error(),
            "invalid args `flag` for command `download_and_extract_zip`: invalid type: string \"yes\", expected a boolean");
  EXPECT_FALSE(arguments.string("nothing")) << "null counts as missing";
  // The same null that fails as a required string is a success without a value here.
  EXPECT_EQ(arguments.optional_string("nothing").value(), std::nullopt);
  EXPECT_TRUE(arguments.optional_bool("absent", true).value());
}

}  // namespace
