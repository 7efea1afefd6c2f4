#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace memory {

// Faults in the pages of a large fresh buffer with one call before it is filled: on virtual
// machines a fault per page can cost more than copying the data. Only a hint; failures are ignored.
inline void populate_pages(void* data, std::size_t size) {
  constexpr std::size_t kWorthIt = 1024 * 1024;
  if (size < kWorthIt) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace memory
