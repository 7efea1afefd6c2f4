#include "launchers.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace opener {

namespace {

bool contains_ignoring_case(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         }) != text.end();
}

}  // namespace

Wsl wsl_from_kernel_release(std::string_view release) {
  // WSL 1 reports "...-Microsoft", WSL 2 "...-microsoft-standard-WSL2".
  return contains_ignoring_case(release, "microsoft") || contains_ignoring_case(release, "wsl") ? Wsl::Yes : Wsl::No;
}

Wsl detect_wsl() {
  std::ifstream file("/proc/sys/kernel/osrelease");
  std::stringstream text;
  text << file.rdbuf();
  return wsl_from_kernel_release(text.str());
}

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
