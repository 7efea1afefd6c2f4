#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace opener {

enum class Wsl { No, Yes };

// The text of /proc/sys/kernel/osrelease names Microsoft's kernel under the Windows Subsystem for Linux.
Wsl wsl_from_kernel_release(std::string_view release);
Wsl detect_wsl();

using CommandLine = std::vector<std::string>;

// The desktop's default-application launchers for `target`, in the order they are tried.
std::vector<CommandLine> launcher_command_lines(std::string_view target, Wsl wsl);

// Starts a program without waiting for it; fails with the reason it could not start.
using Spawner = std::function<std::expected<void, std::string>(const CommandLine&)>;

// Tries the launchers in order; the first that starts wins, its exit status is never looked at.
std::expected<void, std::string> open_with_default_application(std::string_view target, Wsl wsl, const Spawner& spawn);

}  // namespace opener
