#pragma once

#include <cstdlib>
#include <iostream>
#include <string>

namespace helper {

// Every fatal start-up failure ends the process the same way: its message on standard error, status 101.
[[noreturn]] inline void fatal(const std::string& message) {
  std::cerr << message << std::endl;
  std::_Exit(101);
}

}  // namespace helper
