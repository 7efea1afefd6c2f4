/*
 * Signs a small file with a freshly made key and checks what verify_minisign makes of the result.
 * One test takes intact signatures in both formats; the other starts from a valid combination of
 * content, key and signature, spoils one part per case and compares the exact error text.
 * Signatures travel as base64 around a whole minisign file, so the helpers decode that file, edit
 * a line and encode it again.
 */
#include "services/updater/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "release_tools.h"
#include "support/temp_dir_test.h"

namespace updater {
namespace {

using release_tools::SignatureFormat;

// The span only borrows the text, so the string must outlive its use.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class MinisignTest : public unit_test_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    signer_.emplace(dir_ / "keys");
    package_ = dir_ / "package.deb";
    // The signer reads this file while verification gets content_ from memory, so both must hold
    // the same bytes.
    release_tools::write_file(package_, content_);
  }

  std::string content_ = "!<arch>\ndebian-binary   a package body";
  // Optional because the key folder lies under dir_, so the signer is created in SetUp once the
  // base class has run.
  std::optional<release_tools::Signer> signer_;
  std::filesystem::path package_;
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesOfTheKey) {
  for (const auto format : {SignatureFormat::Prehashed, SignatureFormat::Legacy}) {
    const auto signature = signer_->sign(package_, format);
    const auto verified = verify_minisign(bytes_of(content_), signer_->public_key_base64(), signature);
    EXPECT_TRUE(verified) << verified.error();
  }
}

TEST_F(MinisignTest, RefusesEachKindOfBadSignatureWithItsText) {
  const auto signature = signer_->sign(package_);
  const auto key = signer_->public_key_base64();
  const release_tools::Signer other(dir_ / "other");
  const auto decoded = [](const std::string& base64_text) {
    // Base64 decodes to fewer bytes than it has characters, so a buffer of the input's size is
    // enough; it is cut to the real length afterwards.
    std::string text(base64_text.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), base64_text.data(), base64_text.size(),
                      nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    text.resize(length);
    return text;
  };
  // The signature file with one of its lines replaced.
  const auto with_line = [&](std::size_t index, const std::string& line) {
    std::string text = decoded(signature);
    std::vector<std::string> lines;
    // Every line, the last included, must end in a newline, since the next start is taken one past
    // it. A minisign file has four: untrusted comment, signature, trusted comment, global
    // signature.
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
    }
    lines[index] = line;
    std::string joined;
    for (const auto& l : lines) joined += l + "\n";
    return release_tools::base64(joined);
  };
  // The signature line with its algorithm tag changed.
  const auto retagged = [&](const char* tag) {
    std::string text = decoded(signature);
    const auto start = text.find('\n') + 1;
    const auto line = text.substr(start, text.find('\n', start) - start);
    std::string raw = decoded(line);
    // The tag is the first two bytes of the decoded signature line; key id and signature stay as
    // they were, so the algorithm alone is at odds.
    raw.replace(0, 2, tag);
    return with_line(1, release_tools::base64(raw));
  };

  struct Case {
    const char* name;
    std::string content, key, signature, error;
  };
  // The trusted comment is covered only by the global signature on the fourth line, so changing it
  // leaves the package signature itself valid. "AAAA" is good base64 but decodes to just three
  // bytes, too short for a 64-byte signature, which separates a wrong length from text that is not
  // base64.
  const Case cases[] = {
      {"another key", content_, other.public_key_base64(), signature,
       "The signature was created with a different key than the one provided"},
      {"modified package", content_ + "!", key, signature, "The signature verification failed"},
      {"changed trusted comment", content_, key, with_line(2, "trusted comment: timestamp:2 file:other.deb"),
       "The signature verification failed"},
      {"unknown algorithm", content_, key, retagged("Xy"),
       "This signature algorithm is not supported by this implementation"},
      {"truncated signature file", content_, key, with_line(3, "AAAA"), "Invalid encoding in minisign data"},
      {"signature not base64", content_, key, "not base64!", "Invalid base64 encoding of the signature"},
      {"key not base64", content_, "%%%", signature, "Invalid base64 encoding of the public key"},
      {"empty key", content_, "", signature, "Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) {
    const auto verified = verify_minisign(bytes_of(c.content), c.key, c.signature);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace updater
