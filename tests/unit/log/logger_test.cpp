/*
 * Sends records through a logger to several kinds of target: a stream, a file, a page callback and
 * a recorder in memory. The logger stamps and formats a record, drops the Trace level, and hands
 * the line to its targets; a target's error goes to the report callback and does not stop the
 * others. The page target calls its sink from a worker, so those tests wait on a condition
 * variable, whereas the file and the recorder are read without waiting for them.
 */
#include "logger.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <gtest/gtest.h>

#include "temp_dir_test.h"

#include "log_file_target.h"
#include "log_page_target.h"
#include "log_stdout_target.h"

namespace logging {
namespace {

namespace fs = std::filesystem;

// Keeps each line in memory behind its level number and always succeeds. It has no lock, so the
// tests log and read back from one thread.
class RecordingTarget final : public LogTarget {
 public:
  std::expected<void, std::string> write(Level level, const std::string& line) override {
    lines.push_back(std::to_string(static_cast<int>(level)) + " " + line);
    return {};
  }
  std::vector<std::string> lines;
};

using LoggerTest = unit_test_support::TempDirTest;

// "[YYYY-MM-DD][HH:MM:SS]" followed by `rest`.
bool is_stamped(std::string_view line, std::string_view rest) {
  // The stamp has 22 characters: 12 for the bracketed date and 10 for the time.
  if (line.size() != 22 + rest.size() || !line.ends_with(rest)) return false;
  const std::string_view shape = "[0000-00-00][00:00:00]";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    // A 0 in the shape stands for any digit; every other position must hold the same character.
    if ((shape[i] == '0') != (std::isdigit(static_cast<unsigned char>(line[i])) != 0)) return false;
    if (shape[i] != '0' && shape[i] != line[i]) return false;
  }
  return true;
}

TEST_F(LoggerTest, FailingTargetIsReportedAndTheOthersStillWrite) {
  // On Linux a write to /dev/full fails with ENOSPC, which gives a target that cannot write.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  auto file = LogFileTarget::open(dir_ / "helper.log");
  ASSERT_TRUE(file) << file.error();
  auto recording = std::make_shared<RecordingTarget>();
  std::vector<std::string> reports;
  Logger logger({std::make_shared<LogStdoutTarget>(full), std::shared_ptr<LogFileTarget>(std::move(*file)), recording},
                [&](std::string_view report) { reports.emplace_back(report); });

  logger.log(Level::Info, "helper", "hello");
  logger.log(Level::Warn, "helper", "again");

  const std::string written = read(dir_ / "helper.log");
  const auto line_end = written.find('\n');
  ASSERT_NE(line_end, std::string::npos) << written;
  EXPECT_TRUE(is_stamped(written.substr(0, line_end), "[INFO][helper] hello")) << written;
  EXPECT_TRUE(is_stamped(written.substr(line_end + 1), "[WARN][helper] again\n")) << written;
  ASSERT_EQ(recording->lines.size(), 2u);
  // Two records were logged and one target failed for each, which makes two reports.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0],
            "Error performing logging.\n\tattempted to log: hello\n\trecord: level INFO, target helper\n"
            "\tlogging error: No space left on device\n");
  std::fclose(full);
}

TEST_F(LoggerTest, TraceRecordsReachNoTarget) {
  auto recording = std::make_shared<RecordingTarget>();
  Logger logger({recording}, [](std::string_view) { FAIL() << "nothing should fail"; });
  logger.log(Level::Trace, "helper", "noise");
  logger.log(Level::Debug, "helper", "kept");
  ASSERT_EQ(recording->lines.size(), 1u);
  // The recorder put the level number in front, and 2 is Debug.
  EXPECT_TRUE(recording->lines[0].starts_with("2 [")) << recording->lines[0];
  EXPECT_TRUE(recording->lines[0].ends_with("][DEBUG][helper] kept"));
}

TEST_F(LoggerTest, PageGetsTheLevelNumberAndTheLineFromAWorker) {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<int, std::string>> events;
  auto page = std::make_shared<LogPageTarget>();
  Logger logger({page});

  logger.log(Level::Info, "helper", "before the sink");  // dropped: nobody to send to yet
  page->set_sink([&](int level, std::string line) {
    std::lock_guard lock(mutex);
    events.emplace_back(level, std::move(line));
    arrived.notify_all();
  });
  logger.log(Level::Error, "helper", "one\ntwo");
  logger.log(Level::Debug, "webview", "three");

  std::unique_lock lock(mutex);
  // wait_for gives up the mutex while it waits, so the sink can add its events. Two are expected,
  // as the first record was dropped.
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return events.size() == 2; }));
  // Page events carry no ordering guarantee between records.
  std::sort(events.begin(), events.end());
  // Pairs sort by level number first, so Debug (2) precedes Error (5).
  EXPECT_EQ(events[0].first, 2);
  EXPECT_TRUE(is_stamped(events[0].second, "[DEBUG][webview] three")) << events[0].second;
  EXPECT_EQ(events[1].first, 5);
  EXPECT_TRUE(is_stamped(events[1].second, "[ERROR][helper] one\ntwo")) << events[1].second;
}

TEST_F(LoggerTest, ThrowingPageSinkDoesNotDisturbLogging) {
  std::mutex mutex;
  std::condition_variable called;
  int calls = 0;
  auto page = std::make_shared<LogPageTarget>();
  page->set_sink([&](int, std::string) {
    {
      // Notified under the lock so the test cannot end while this call still touches its state.
      std::lock_guard lock(mutex);
      ++calls;
      called.notify_all();
    }
    throw std::runtime_error("web view gone");
  });
  auto recording = std::make_shared<RecordingTarget>();
  // The page stands before the recorder, so an exception that escaped from its write would keep
  // the line from the recorder.
  Logger logger({page, recording});
  logger.log(Level::Info, "helper", "a");
  logger.log(Level::Info, "helper", "b");
  std::unique_lock lock(mutex);
  // The second call shows that the page target goes on after the first throw.
  ASSERT_TRUE(called.wait_for(lock, std::chrono::seconds(5), [&] { return calls == 2; }));
  EXPECT_EQ(recording->lines.size(), 2u);
}

}  // namespace
}  // namespace logging
