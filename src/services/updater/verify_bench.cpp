// Benchmark driver for bench/updater: reads a package into memory and checks its minisign
// signature as the updater does. Usage: updater_verify_bench PACKAGE PUBKEY_FILE SIGNATURE_FILE
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <sodium.h>

#include "minisign.h"

namespace {

std::string read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string base64(const std::string& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || sodium_init() < 0) return 2;
  // Read in one go, as the updater holds a finished download in one buffer.
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> package(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(package.data()), static_cast<std::streamsize>(package.size()));
  const auto verified = updater::verify_minisign(package, base64(read(argv[2])), base64(read(argv[3])));
  if (!verified) {
    std::fprintf(stderr, "%s\n", verified.error().c_str());
    return 1;
  }
  return 0;
}
