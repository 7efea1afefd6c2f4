/*
 * Makes real key pairs, signatures and Debian packages by running minisign and dpkg-deb through
 * the shell, and passes their files on as strings. A Signer's constructor writes both key files,
 * and its other methods then read or use them from disk, so the folder must stay in place as long
 * as the Signer is used. Keys and signatures leave here as base64 of the whole file.
 */
#include "release_tools.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace release_tools {

namespace {

std::string shell_quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

// Input comes from /dev/null, so a tool that asks a question gets end of file and cannot hang the
// tests.
void run(const std::string& command_line) {
  // The tests put stand-ins first on PATH; the release tools are the system's own.
  const int status = std::system(("PATH=/usr/bin:/bin " + command_line + " >/dev/null 2>&1 </dev/null").c_str());
  // A failed assertion leaves only this function; the caller goes on, and read_file then gives an
  // empty string for a file the tool never made.
  ASSERT_EQ(status, 0) << command_line;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string base64(const std::string& bytes) {
  // The macro counts a closing NUL: 3 bytes need 4 characters plus 1, so the buffer starts at 5.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

Signer::Signer(const std::filesystem::path& folder)
    : public_key_(folder / "release.pub"), secret_key_(folder / "release.key") {
  // The folder must exist before minisign writes its two key files there.
  std::filesystem::create_directories(folder);
  run("minisign -G -W -p " + shell_quoted(public_key_) + " -s " + shell_quoted(secret_key_));
}

std::string Signer::public_key_base64() const { return base64(read_file(public_key_)); }

std::string Signer::sign(const std::filesystem::path& file, SignatureFormat format,
                         const std::string& trusted_comment) const {
  const auto signature = file.string() + ".minisig";
  // Only Legacy adds an option; Prehashed relies on the tool's default.
  run(std::string("minisign -S ") + (format == SignatureFormat::Legacy ? "-l " : "") + "-s " + shell_quoted(secret_key_) +
      " -t '" + trusted_comment + "' -x " + shell_quoted(signature) + " -m " + shell_quoted(file));
  return base64(read_file(signature));
}

std::filesystem::path build_debian_package(const std::filesystem::path& folder, const std::string& version) {
  // The version is part of the folder name, so packages of several versions can be built side by
  // side.
  const auto root = folder / ("tree-" + version);
  // write_file creates no folders, so both must exist before the files are written.
  std::filesystem::create_directories(root / "DEBIAN");
  std::filesystem::create_directories(root / "usr/share/doc/tesk-helper-test");
  write_file(root / "DEBIAN/control", "Package: tesk-helper-test\nVersion: " + version +
                                          "\nArchitecture: all\nMaintainer: Test <test@example.org>\n"
                                          "Description: package for updater tests\n");
  write_file(root / "usr/share/doc/tesk-helper-test/README", "version " + version + "\n");
  const auto package = folder / ("tesk-helper-test_" + version + "_all.deb");
  run("dpkg-deb --root-owner-group --build " + shell_quoted(root) + " " + shell_quoted(package));
  return package;
}

}  // namespace release_tools
