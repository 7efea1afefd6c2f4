#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The real release tools, run as a release publisher would: minisign and dpkg-deb.
namespace release_tools {

enum class SignatureFormat { Prehashed, Legacy };

// A minisign key pair made with `minisign -G` (no password) in `folder`.
class Signer {
 public:
  explicit Signer(const std::filesystem::path& folder);
  // The base64 of the public-key file, as the build carries it.
  std::string public_key_base64() const;
  // Signs `file` with `minisign -S`; answers the base64 of the signature file.
  std::string sign(const std::filesystem::path& file, SignatureFormat format = SignatureFormat::Prehashed,
                   const std::string& trusted_comment = "timestamp:1 file:package.deb") const;

 private:
  std::filesystem::path public_key_;
  std::filesystem::path secret_key_;
};

// A small real Debian package built with dpkg-deb in `folder`.
std::filesystem::path build_debian_package(const std::filesystem::path& folder, const std::string& version);

std::string base64(const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
// Runs a shell command line; fails the current test when it does not end with status 0.
void run(const std::string& command_line);

}  // namespace release_tools
