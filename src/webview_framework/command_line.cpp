#include "command_line.h"

#include <fstream>
#include <iterator>

namespace framework {

std::vector<std::string> process_command_line() {
  // The entry point takes no arguments; the kernel keeps them, separated by NUL bytes.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  std::vector<std::string> arguments;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const auto end = text.find('\0', start);
    arguments.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

}  // namespace framework
