// Benchmark driver for bench/updater: reads a package into memory and checks its minisign
// signature as the updater does. Usage: updater_verify_bench PACKAGE PUBKEY_FILE SIGNATURE_FILE
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sodium.h>

#include "file_io/read_whole_file.h"
#include "minisign.h"
#include "text/base64.h"

namespace {

// The key and signature files, as the base64 text the build setting and the manifest carry.
std::optional<std::string> base64_of_file(const char* path) {
  const auto bytes = file_io::read_whole_file(path);
  if (!bytes) return std::nullopt;
  return text::base64_encode(*bytes, text::Base64Padding::Padded);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || sodium_init() < 0) return 2;
  // Read in one go, as the updater holds a finished download in one buffer.
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> package(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(package.data()), static_cast<std::streamsize>(package.size()));
  const auto public_key = base64_of_file(argv[2]);
  const auto signature = base64_of_file(argv[3]);
  if (!public_key || !signature) return 2;
  const auto verified = updater::verify_minisign(package, *public_key, *signature);
  if (!verified) {
    std::fprintf(stderr, "%s\n", verified.error().c_str());
    return 1;
  }
  return 0;
}
