/*
 * Assembles the process's logger: configure opens the log file, joins the page, stdout and file
 * targets in one Logger and installs it as the sink. The page target exists independently, so
 * set_page_sink works before or after configure.
 */
#include "logging/log.h"

#include <mutex>
#include <system_error>

#include "log_file_target.h"
#include "log_setup.h"
#include "log_stdout_target.h"
#include "logger.h"

namespace logging {
namespace {

std::mutex setup_mutex;
bool configured = false;

// Exists before configure so the bridge's sink can be set in any order.
const std::shared_ptr<LogPageTarget>& page_target() {
  // The pointer is never freed, so the target stays usable during static destruction.
  static const auto* target = new std::shared_ptr<LogPageTarget>(std::make_shared<LogPageTarget>());
  return *target;
}

}  // namespace

std::expected<void, std::string> configure(const std::filesystem::path& log_directory, PageSink page_sink) {
  std::lock_guard lock(setup_mutex);
  if (configured) return std::unexpected(std::string("The log service is already set up."));
  std::error_code error;
  std::filesystem::create_directories(log_directory, error);
  if (error) {
    return std::unexpected("Failed to create the log directory " + log_directory.string() + ": " + error.message());
  }
  // Opened before the page sink is touched, so a failure here leaves the current sink in place.
  auto file = LogFileTarget::open(log_directory / kLogFileName);
  if (!file) return std::unexpected("Failed to open the log file: " + file.error());
  if (page_sink) page_target()->set_sink(std::move(page_sink));
  std::vector<std::shared_ptr<LogTarget>> targets{page_target(), std::make_shared<LogStdoutTarget>(),
                                                  std::shared_ptr<LogFileTarget>(std::move(*file))};
  // Never destroyed: records may still arrive during static destruction.
  if (!install_sink(new Logger(std::move(targets)))) {
    return std::unexpected(std::string("The log service is already set up."));
  }
  // Set only on success, so configure can be called again after a directory or file error.
  configured = true;
  return {};
}

void set_page_sink(PageSink page_sink) { page_target()->set_sink(std::move(page_sink)); }

}  // namespace logging
