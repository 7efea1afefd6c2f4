// Stands in for the C library's mmap in this test program, so that every test here runs as on a
// kernel before 6.7 (Debian 12 ships 6.1): a shared mapping of a memory file sealed against writing
// is refused with EPERM, even a read-only one. Newer kernels allow it, and would hide that fault.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) noexcept {
  if ((flags & MAP_TYPE) != MAP_PRIVATE && fd >= 0) {
    const long seals = ::syscall(SYS_fcntl, fd, F_GET_SEALS);
    if (seals > 0 && (seals & F_SEAL_WRITE) != 0) {
      errno = EPERM;
      return MAP_FAILED;
    }
  }
  return reinterpret_cast<void*>(::syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}
