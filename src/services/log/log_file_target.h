#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "log_target.h"

namespace logging {

inline constexpr std::uint64_t kLogFileSizeLimit = 5'000'000;

// Appends lines to one file and keeps it under the size limit by deleting it and starting afresh.
class LogFileTarget final : public LogTarget {
 public:
  // Opens (creating) the file; one already at the limit is begun afresh at once.
  static std::expected<std::unique_ptr<LogFileTarget>, std::string> open(std::filesystem::path path);
  ~LogFileTarget() override;
  LogFileTarget(const LogFileTarget&) = delete;
  LogFileTarget& operator=(const LogFileTarget&) = delete;

  std::expected<void, std::string> write(Level level, const std::string& line) override;

 private:
  explicit LogFileTarget(std::filesystem::path path) : path_(std::move(path)) {}
  std::expected<void, std::string> open_file();
  std::expected<void, std::string> rotate();
  std::expected<void, std::string> flush();

  const std::filesystem::path path_;
  std::mutex mutex_;  // Held from buffering a record to the end of its flush.
  int fd_ = -1;
  std::uint64_t size_ = 0;
  // Bytes of a record that could not be written stay here and go in front of the next one.
  std::string pending_;
};

}  // namespace logging
