#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "log_page_target.h"

namespace logging {

inline constexpr const char* kLogFileName = "helper.log";

// Installs the process's logger: the page, standard output and "helper.log" in `log_directory` (created when
// missing). Records logged before this are dropped. Fails when the folder or the file cannot be made or opened,
// or when the logger is already installed.
std::expected<void, std::string> configure(const std::filesystem::path& log_directory, PageSink page_sink = {});

// Sets or replaces where page events go; may be called before or after configure.
void set_page_sink(PageSink page_sink);

}  // namespace logging
