#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace command_line {

// This process's command line, program path first, each argument as the bytes it was given.
std::vector<std::string> of_this_process();

// Splits a command line in the kernel's form: arguments separated (and ended) by NUL bytes.
std::vector<std::string> split(std::string_view nul_separated);

}  // namespace command_line
