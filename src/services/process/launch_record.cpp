#include "launch_record.h"

#include <fstream>
#include <iterator>

namespace process {

std::vector<std::string> arguments_after_program(std::string_view command_line) {
  std::vector<std::string> arguments;
  while (!command_line.empty()) {
    const auto end = command_line.find('\0');
    arguments.emplace_back(command_line.substr(0, end));
    if (end == std::string_view::npos) break;
    command_line.remove_prefix(end + 1);
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

LaunchRecord record_launch() {
  LaunchRecord record;
  std::error_code error;
  record.executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) record.executable.clear();
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string command_line{std::istreambuf_iterator<char>(in), {}};
  record.arguments = arguments_after_program(command_line);
  return record;
}

}  // namespace process
