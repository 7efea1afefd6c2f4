/*
 * Checks that SealedPackage gives back exactly the bytes it was handed, in a program where shared
 * mappings of write-sealed memory files fail.
 */
#include "services/updater/sealed_package.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace updater {
namespace {

TEST(SealedPackageTest, IsReadBackWhereTheKernelRefusesSharedMappingsOfSealedFiles) {
  // This program refuses them as kernels before 6.7 do (old_kernel_mmap.cpp); make sure it does,
  // or nothing below would show the fault.
  const int probe = ::memfd_create("probe", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_GE(probe, 0);
  ASSERT_EQ(::ftruncate(probe, 4096), 0);
  ASSERT_EQ(::fcntl(probe, F_ADD_SEALS, F_SEAL_WRITE), 0);
  // Cleared first, so that the EPERM checked below can only come from this mmap call.
  errno = 0;
  EXPECT_EQ(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, probe, 0), MAP_FAILED);
  EXPECT_EQ(errno, EPERM);
  ::close(probe);

  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // With 4096-byte pages these are 1, 4096 and 12293 bytes: a partly filled page, an exactly full
  // one, and several with a short last page.
  for (const std::size_t size : {std::size_t{1}, page, 3 * page + 5}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> package(size);
    // Neighbouring bytes differ (3, 10, 17 and so on), so shifted content would show.
    for (std::size_t i = 0; i < size; ++i) package[i] = static_cast<std::uint8_t>(i * 7 + 3);

    const auto sealed = SealedPackage::seal(package);

    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_TRUE(std::ranges::equal(sealed->bytes(), package));
  }
}

}  // namespace
}  // namespace updater
