#include "command_line.h"

#include <fstream>
#include <iterator>

namespace command_line {

std::vector<std::string> of_this_process() {
  // The entry point takes no arguments; the kernel keeps them.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  return split(text);
}

std::vector<std::string> split(std::string_view nul_separated) {
  std::vector<std::string> arguments;
  while (!nul_separated.empty()) {
    const auto end = nul_separated.find('\0');
    arguments.emplace_back(nul_separated.substr(0, end));
    if (end == std::string_view::npos) break;
    nul_separated.remove_prefix(end + 1);
  }
  return arguments;
}

}  // namespace command_line
