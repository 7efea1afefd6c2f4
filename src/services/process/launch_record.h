#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace process {

// How this process was started, taken once at start-up: once an update has replaced the
// program's file, /proc no longer names the path it was started from.
struct LaunchRecord {
  std::filesystem::path executable;    // empty when it cannot be determined
  std::vector<std::string> arguments;  // the command line after the program path
};

LaunchRecord record_launch();

}  // namespace process
