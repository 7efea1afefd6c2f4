// Runs download_and_extract_zip once and prints the file count and the wall time.
#include <chrono>
#include <cstdio>

#include "commands/download_and_extract_zip.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s URL API_KEY DEST_DIR\n", argv[0]);
    return 2;
  }
  // The clock spans the whole call, so the figure covers the download and the unpacking together.
  // The overload used here waits on this thread and takes the default limits.
  const auto start = std::chrono::steady_clock::now();
  const auto result = helper::commands::download_and_extract_zip(argv[1], argv[2], argv[3]);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  std::printf("%zu files in %.3f s\n", result->size(), took.count());
  return 0;
}
