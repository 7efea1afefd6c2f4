#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base_directories/environment.h"
#include "desktop_entry.h"

namespace deep_link {

// Where the desktop learns that links of a scheme open this program.
struct RegistrationSite {
  std::filesystem::path executable;    // the running program; its file name names the entry
  std::filesystem::path program;       // what the entry starts: the program, or the AppImage it runs from
  std::filesystem::path data_home;     // XDG_DATA_HOME or ~/.local/share
  std::string product_name;

  static std::expected<RegistrationSite, std::string> for_this_process(std::string product_name);
  static std::expected<RegistrationSite, std::string> for_environment(const base_directories::Environment& environment,
                                                                      std::string product_name);

  std::filesystem::path applications_folder() const { return data_home / "applications"; }
  std::string entry_file_name() const;
};

// Writes the handler entry for `scheme` and makes it the scheme's default handler through
// update-desktop-database and xdg-mime, waiting for both. Their exit statuses are not looked at;
// a program that cannot be started fails with its name and the Debian package that provides it.
std::expected<EntryChange, std::string> register_scheme(const RegistrationSite& site, std::string_view scheme);

}  // namespace deep_link
