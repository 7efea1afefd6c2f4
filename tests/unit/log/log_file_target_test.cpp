/*
 * Writes real log files and checks their size and content against the size limit. A record counts
 * with its line end, and the target decides before writing whether it still fits: if not, the file
 * is emptied and the record becomes its first line. Opening applies a similar test to what is
 * already there. Further tests share one target between threads and open one in a missing folder.
 */
#include "log_file_target.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace logging {
namespace {

namespace fs = std::filesystem;

class LogFileTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/log_file_target_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ / "helper.log";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A file of `size` bytes of 'x'; its content is irrelevant, only its size counts.
  void make_file(std::uintmax_t size) {
    // Opening truncates whatever is there, and resize_file then extends the empty file with zero
    // bytes, which needs no large write.
    std::ofstream(path_).close();
    fs::resize_file(path_, size);
  }
  std::string read_file() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string tail(std::size_t bytes) const {
    const std::string all = read_file();
    // Without the min, a file shorter than the request would make the unsigned subtraction wrap
    // around.
    return all.substr(all.size() - std::min(bytes, all.size()));
  }

  fs::path dir_;
  fs::path path_;
};

// A line whose record, line end included, takes exactly `bytes`.
std::string line_of(std::size_t bytes, char fill = 'r') { return std::string(bytes - 1, fill); }

TEST_F(LogFileTargetTest, RotatesOnlyWhenTheRecordWouldPassTheLimit) {
  struct Case {
    std::uintmax_t initial;
    std::size_t record;
    std::uintmax_t expected_size;
  };
  const Case cases[] = {
      {4'999'990, 20, 20},         // would reach 5,000,010: begun afresh with the record first
      {4'999'980, 20, 5'000'000},  // fills the file exactly
      {0, 20, 20},
  };
  for (const auto& c : cases) {
    make_file(c.initial);
    auto target = LogFileTarget::open(path_);
    ASSERT_TRUE(target) << target.error();
    ASSERT_TRUE((*target)->write(Level::Info, line_of(c.record)));
    EXPECT_EQ(fs::file_size(path_), c.expected_size) << "initial " << c.initial;
    EXPECT_EQ(tail(c.record), line_of(c.record) + "\n");
    fs::remove(path_);
  }
}

TEST_F(LogFileTargetTest, FileAtTheLimitIsBegunAfreshAtOpen) {
  // A file of exactly the limit has no room for another record and is emptied at open; one byte
  // less is kept.
  make_file(kLogFileSizeLimit);
  auto target = LogFileTarget::open(path_);
  ASSERT_TRUE(target) << target.error();
  EXPECT_EQ(fs::file_size(path_), 0u);

  make_file(kLogFileSizeLimit - 1);
  auto below = LogFileTarget::open(path_);
  ASSERT_TRUE(below) << below.error();
  EXPECT_EQ(fs::file_size(path_), kLogFileSizeLimit - 1);
}

TEST_F(LogFileTargetTest, OversizedRecordIsWrittenWholeAndTheNextOneRotates) {
  auto target = LogFileTarget::open(path_);
  ASSERT_TRUE(target) << target.error();
  ASSERT_TRUE((*target)->write(Level::Info, line_of(6'000'000, 'b')));
  EXPECT_EQ(fs::file_size(path_), 6'000'000u);

  // The file now stands at 6,000,000 bytes, past the limit, so even this 5-byte record empties it
  // first.
  ASSERT_TRUE((*target)->write(Level::Info, "next"));
  EXPECT_EQ(read_file(), "next\n");
}

TEST_F(LogFileTargetTest, AppendsToAnExistingFile) {
  std::ofstream(path_) << "old\n";
  auto target = LogFileTarget::open(path_);
  ASSERT_TRUE(target) << target.error();
  ASSERT_TRUE((*target)->write(Level::Warn, "new"));
  EXPECT_EQ(read_file(), "old\nnew\n");
}

TEST_F(LogFileTargetTest, ConcurrentWritersNeverInterleave) {
  auto opened = LogFileTarget::open(path_);
  ASSERT_TRUE(opened) << opened.error();
  LogFileTarget& target = **opened;

  constexpr int kThreads = 8;
  constexpr int kRecords = 100;  // 3.2 MB in all: below the limit, so nothing rotates.
  // Long lines make a torn or mixed write likely if the lock were missing.
  auto line_for = [](int thread, int record) {
    return std::to_string(thread) + ":" + std::to_string(record) + ":" + std::string(4000, static_cast<char>('a' + thread));
  };
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      // ASSERT_TRUE returns from the lambda only, so a failed write ends this thread's loop and
      // not the test.
      for (int r = 0; r < kRecords; ++r) ASSERT_TRUE(target.write(Level::Info, line_for(t, r)));
    });
  }
  for (auto& writer : writers) writer.join();

  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t)
    for (int r = 0; r < kRecords; ++r) expected.insert(line_for(t, r));
  // The target is still open here: each write must have reached the file by the time it returned.
  std::ifstream in(path_);
  std::set<std::string> seen;
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(expected.contains(line)) << "mixed line of " << line.size() << " bytes";
    seen.insert(line);
  }
  // Both sets should hold 8 * 100 = 800 different lines. As mixed lines are caught above, an equal
  // number means that no record got lost.
  EXPECT_EQ(seen.size(), expected.size());
}

TEST_F(LogFileTargetTest, OpenFailsWithAReadableText) {
  // open() creates the file but not its folder.
  auto target = LogFileTarget::open(dir_ / "missing" / "helper.log");
  ASSERT_FALSE(target);
  EXPECT_NE(target.error().find("No such file or directory"), std::string::npos) << target.error();
}

}  // namespace
}  // namespace logging
