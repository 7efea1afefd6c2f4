/*
 * Opens a target with the desktop's default application by trying a fixed list of launcher
 * programs. The caller passes in the spawner and the WSL answer, so the choice of launchers
 * depends on the arguments alone.
 */
#include "launchers.h"

#include <algorithm>

#include "file_io/read_whole_file.h"
#include "text/ascii.h"

namespace opener {

namespace {

}  // namespace

Wsl wsl_from_kernel_release(std::string_view release) {
  // WSL 1 reports "...-Microsoft", WSL 2 "...-microsoft-standard-WSL2".
  return text::contains_ignoring_ascii_case(release, "microsoft") || text::contains_ignoring_ascii_case(release, "wsl")
             ? Wsl::Yes
             : Wsl::No;
}

// An unreadable kernel release counts as not WSL, so the ordinary launchers are still tried.
Wsl detect_wsl() {
  const auto release = file_io::read_whole_file("/proc/sys/kernel/osrelease");
  if (!release) return Wsl::No;
  return wsl_from_kernel_release(std::string_view(reinterpret_cast<const char*>(release->data()), release->size()));
}

// The target is one argument of its own in each command line, so spaces in it need no quoting.
// Under WSL, wslview goes ahead of the four others.
std::vector<CommandLine> launcher_command_lines(std::string_view target, Wsl wsl) {
  const std::string argument(target);
  std::vector<CommandLine> lines;
  if (wsl == Wsl::Yes) lines.push_back({"wslview", argument});
  lines.push_back({"xdg-open", argument});
  lines.push_back({"gio", "open", argument});
  lines.push_back({"gnome-open", argument});
  lines.push_back({"kde-open", argument});
  return lines;
}

// Errors gather as "xdg-open: reason; gio: reason" and are returned only if no launcher starts.
std::expected<void, std::string> open_with_default_application(std::string_view target, Wsl wsl, const Spawner& spawn) {
  std::string errors;
  for (const auto& line : launcher_command_lines(target, wsl)) {
    const auto started = spawn(line);
    if (started) return {};
    errors += (errors.empty() ? "" : "; ") + line.front() + ": " + started.error();
  }
  return std::unexpected("no launcher worked, at least one error: " + errors);
}

}  // namespace opener
