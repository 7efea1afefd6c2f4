/*
 * Reads the running program's path and arguments into a record that start_again can use later.
 */
#include "launch_record.h"

#include "command_line/command_line.h"

namespace process {

LaunchRecord record_launch() {
  LaunchRecord record;
  std::error_code error;
  record.executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) record.executable.clear();
  record.arguments = command_line::of_this_process();
  // start_again puts the program path first itself, so a kept argv[0] would arrive twice.
  if (!record.arguments.empty()) record.arguments.erase(record.arguments.begin());
  return record;
}

}  // namespace process
