/*
 * Checks split() on texts in which a zero byte ends each argument, and of_this_process() on the
 * running test program.
 */
#include "command_line/command_line.h"

#include <gtest/gtest.h>

namespace command_line {
namespace {

TEST(CommandLine, SplitsTheKernelsFormKeepingEmptyAndSpacedArguments) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes inside the literals. In "prog\0\0with space\0" the second
  // zero ends an empty argument, which must not be lost.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"/usr/bin/tesk-helper\0"s, {"/usr/bin/tesk-helper"}},
      {"/usr/bin/tesk-helper\0rariravivo://edit?id=1&host=a\0"s, {"/usr/bin/tesk-helper", "rariravivo://edit?id=1&host=a"}},
      {"prog\0\0with space\0--flag\0"s, {"prog", "", "with space", "--flag"}},
      {"no-terminator"s, {"no-terminator"}},
      {""s, {}},
  };
  for (const auto& [text, arguments] : cases) EXPECT_EQ(split(text), arguments);
}

TEST(CommandLine, ReadsThisProcesssProgramFirst) {
  const auto arguments = of_this_process();
  ASSERT_FALSE(arguments.empty());
  // Ties the test to the name of its executable.
  EXPECT_TRUE(arguments.front().ends_with("command_line_test")) << arguments.front();
}

}  // namespace
}  // namespace command_line
