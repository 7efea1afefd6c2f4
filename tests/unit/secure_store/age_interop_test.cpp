// The age layer against the independent age command-line tool, both ways. Skipped where the
// tool is not installed; the committed fixture of AgeFile.ReadsAFileWrittenByTheAgeTool keeps
// one direction covered there.

#include <gtest/gtest.h>

#include "age_cli.h"
#include "services/secure_store/age_file.h"
#include "test_support.h"

namespace secure_store {
namespace {

using testing::as_bytes;
using testing::plain;

constexpr std::string_view kPassphrase = "interop passphrase, typed";

// More than two payload chunks, so that the chunk counter and the last-chunk flag are exercised.
std::vector<std::uint8_t> sample(std::size_t size = 150'000) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    }
    return data;
}

class AgeInterop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::age_cli_available()) {
            GTEST_SKIP() << "the age tool is not installed at " << testing::kAgeCli;
        }
    }
    testing::TemporaryFolder folder_;
};

TEST_F(AgeInterop, TheAgeToolOpensOurFiles) {
    const auto plaintext = sample();
    auto file = encrypt_age(plaintext, as_bytes(kPassphrase), kAgeWrittenWorkFactor);
    ASSERT_TRUE(file.has_value()) << file.error();
    testing::write_file(folder_ / "ours.age", *file);

    const auto run = testing::run_age_cli(
        {"-d", "-o", (folder_ / "out").string(), (folder_ / "ours.age").string()}, kPassphrase);
    ASSERT_EQ(run.exit_code, 0) << run.terminal_output;
    EXPECT_EQ(testing::read_file(folder_ / "out"), plaintext);
}

TEST_F(AgeInterop, WeOpenFilesOfTheAgeTool) {
    const auto plaintext = sample();
    testing::write_file(folder_ / "in", plaintext);
    const auto run = testing::run_age_cli(
        {"-p", "-o", (folder_ / "theirs.age").string(), (folder_ / "in").string()}, kPassphrase);
    ASSERT_EQ(run.exit_code, 0) << run.terminal_output;

    auto opened = decrypt_age(testing::read_file(folder_ / "theirs.age"), as_bytes(kPassphrase));
    ASSERT_TRUE(opened.has_value()) << describe(opened.error());
    EXPECT_EQ(plain(*opened), plaintext);
}

}  // namespace
}  // namespace secure_store
