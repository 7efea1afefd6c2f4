#include "command_line.h"

#include <fstream>
#include <iterator>

#include "text/split.h"

namespace command_line {

std::vector<std::string> of_this_process() {
  // The entry point takes no arguments; the kernel keeps them.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  return split(text);
}

std::vector<std::string> split(std::string_view nul_separated) {
  std::vector<std::string> arguments;
  for (const auto argument : text::split(nul_separated, std::string_view("\0", 1))) arguments.emplace_back(argument);
  return arguments;
}

}  // namespace command_line
