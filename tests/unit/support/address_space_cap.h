#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace test_support {

// Caps this process's address space `headroom` bytes above what it maps now, so that a large
// allocation fails as it would on a machine short of memory. Only for a child process (the
// statement of a death test), never for the test process itself.
inline void cap_address_space(std::size_t headroom) {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const auto limit = static_cast<rlim_t>(pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + headroom);
  const rlimit cap{limit, limit};
  ::setrlimit(RLIMIT_AS, &cap);
}

}  // namespace test_support
