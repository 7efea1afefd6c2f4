#pragma once

#include <string>
#include <vector>

namespace framework {

// The process's command line, program path first, each argument as the bytes it was given.
std::vector<std::string> process_command_line();

}  // namespace framework
