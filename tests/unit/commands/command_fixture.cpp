/*
 * Gives each test a new sandbox folder, serves archives through the shared mock and reads back
 * what was unpacked.
 */
#include "command_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace commands_test {

namespace fs = std::filesystem;

void CommandTest::SetUp() {
  MockPlatformSuite::SetUp();
  // A fatal failure in the base SetUp() only returns from it, so it has to be checked here.
  if (HasFatalFailure()) return;
  std::string pattern = (fs::temp_directory_path() / "archive-command-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  sandbox_ = pattern;
  // Only named, not created, so tests can tell whether the command made it.
  dest_ = sandbox_ / "dest";
}

void CommandTest::TearDown() {
  std::error_code ignored;
  fs::remove_all(sandbox_, ignored);
}

std::string CommandTest::serve_zip(const nlohmann::json& entries) {
  // "valuation" and "V1" must match the path in zip_url().
  instruct({{"op", "set_zip"}, {"coll", "valuation"}, {"ref", "V1"}, {"entries", entries}});
  return zip_url();
}

std::vector<std::string> CommandTest::files_in(const fs::path& root) {
  std::vector<std::string> found;
  std::error_code ec;
  // A missing folder gives an empty list instead of an exception.
  if (!fs::exists(root, ec)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) found.push_back(entry.path().lexically_relative(root).generic_string());
  }
  // Directory order is unspecified, so the list is sorted before tests compare it.
  std::ranges::sort(found);
  return found;
}

std::string CommandTest::read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace commands_test
