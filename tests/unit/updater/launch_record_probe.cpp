#include <iostream>

#include "services/process/launch_record.h"

// Prints what the launch record took from this process's start, each part followed by a NUL: the
// program file, then the arguments. launch_record_test starts it with arguments of its choosing.
int main() {
  const auto record = process::record_launch();
  std::cout << record.executable.string() << '\0';
  for (const auto& argument : record.arguments) std::cout << argument << '\0';
}
