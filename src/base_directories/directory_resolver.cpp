/*
 * Turns a base directory, given as an enumerator or as the page's number, into a path. One switch
 * sends each case to its source: an environment variable, often with a default below the home
 * folder, an entry in user-dirs.dirs, the home folder itself, or a fixed rule. The application's
 * own folders are built by resolving the general one first and adding a name. Variables are read
 * from the stored Environment, while user-dirs.dirs is read again on each lookup that needs it.
 * Every failure carries the same text, so a caller cannot tell the reasons apart.
 */
#include "directory_resolver.h"

#include <utility>

#include "build_config.h"
#include "file_io/read_whole_file.h"
#include "user_dirs.h"

namespace base_directories {

namespace {

std::unexpected<std::string> unknown_path() { return std::unexpected(std::string(kUnknownPath)); }

// A failed base passes through unchanged, so callers can chain without checking. The name has to
// be relative, since joining an absolute one would drop the base.
std::expected<std::filesystem::path, std::string> below(std::expected<std::filesystem::path, std::string> base,
                                                        std::string_view name) {
  if (!base) return base;
  return *base / name;
}

}  // namespace

DirectoryResolver::DirectoryResolver(Environment environment, std::string app_identifier)
    : environment_(std::move(environment)), app_identifier_(std::move(app_identifier)) {}

DirectoryResolver DirectoryResolver::for_this_process() {
  return DirectoryResolver(Environment::from_process(), build_config::kAppIdentifier);
}

// HOME wins only when absolute; an unset, empty or relative value falls through to the password
// database, whose folder is held to the same rule.
std::expected<std::filesystem::path, std::string> DirectoryResolver::home() const {
  if (const auto home = environment_.get("HOME"); home && home->starts_with('/')) {
    return std::filesystem::path(*home);
  }
  if (environment_.password_home.is_absolute()) return environment_.password_home;
  return unknown_path();
}

std::expected<std::filesystem::path, std::string> DirectoryResolver::xdg_home(
    std::string_view variable, std::string_view default_below_home) const {
  // The XDG base directory rules ignore relative values.
  if (const auto value = environment_.get(variable); value && value->starts_with('/')) {
    return std::filesystem::path(*value);
  }
  // With XDG_CACHE_HOME unset and the home folder /home/user, ".cache" gives /home/user/.cache.
  return below(home(), default_below_home);
}

std::expected<std::filesystem::path, std::string> DirectoryResolver::user_dir(std::string_view key) const {
  // A failure here is not final: an absolute XDG_CONFIG_HOME still locates the file without a home
  // folder.
  const auto home_folder = home();
  const auto config = xdg_home("XDG_CONFIG_HOME", ".config");
  if (!config) return unknown_path();
  const auto bytes = file_io::read_whole_file(*config / "user-dirs.dirs");
  if (!bytes) return unknown_path();
  // The view borrows from bytes, which therefore has to outlive the lookup.
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Without a home folder "$HOME/..." entries are skipped; absolute ones still count.
  const auto entry = user_dir_entry(text, key, home_folder.value_or(std::filesystem::path{}));
  if (!entry) return unknown_path();
  return *entry;
}

std::expected<std::filesystem::path, std::string> DirectoryResolver::resolve(BaseDirectory directory) const {
  switch (directory) {
    case BaseDirectory::Audio:
      return user_dir("XDG_MUSIC_DIR");
    case BaseDirectory::Cache:
      return xdg_home("XDG_CACHE_HOME", ".cache");
    case BaseDirectory::Config:
      return xdg_home("XDG_CONFIG_HOME", ".config");
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
      return xdg_home("XDG_DATA_HOME", ".local/share");
    case BaseDirectory::Document:
      return user_dir("XDG_DOCUMENTS_DIR");
    case BaseDirectory::Download:
      return user_dir("XDG_DOWNLOAD_DIR");
    case BaseDirectory::Picture:
      return user_dir("XDG_PICTURES_DIR");
    case BaseDirectory::Public:
      return user_dir("XDG_PUBLICSHARE_DIR");
    case BaseDirectory::Video:
      return user_dir("XDG_VIDEOS_DIR");
    case BaseDirectory::Resource:
      // Everything the program ships is embedded, so its resources sit beside the executable.
      if (!environment_.executable.is_absolute()) return unknown_path();
      return environment_.executable.parent_path();
    case BaseDirectory::Temp:
      if (const auto value = environment_.get("TMPDIR"); value && value->starts_with('/')) {
        return std::filesystem::path(*value);
      }
      return std::filesystem::path("/tmp");
    case BaseDirectory::AppConfig:
      return below(resolve(BaseDirectory::Config), app_identifier_);
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
      return below(resolve(BaseDirectory::Data), app_identifier_);
    case BaseDirectory::AppCache:
      return below(resolve(BaseDirectory::Cache), app_identifier_);
    case BaseDirectory::AppLog:
      // AppData adds the identifier to the Data folder, and "logs" goes below that. With
      // XDG_DATA_HOME unset and the home folder /home/user, this is /home/user/.local/share, then
      // the identifier, then logs.
      return below(resolve(BaseDirectory::AppData), "logs");
    case BaseDirectory::Desktop:
      // The desktop alone has a conventional fallback in the XDG user directories.
      if (auto desktop = user_dir("XDG_DESKTOP_DIR")) return desktop;
      return below(home(), "Desktop");
    case BaseDirectory::Executable:
      if (const auto value = environment_.get("XDG_BIN_HOME"); value && value->starts_with('/')) {
        return std::filesystem::path(*value);
      }
      return below(home(), ".local/bin");
    case BaseDirectory::Font:
      return below(resolve(BaseDirectory::Data), "fonts");
    case BaseDirectory::Home:
      return home();
    case BaseDirectory::Runtime:
      if (const auto value = environment_.get("XDG_RUNTIME_DIR"); value && value->starts_with('/')) {
        return std::filesystem::path(*value);
      }
      return unknown_path();
    case BaseDirectory::Template:
      return user_dir("XDG_TEMPLATES_DIR");
  }
  // Reached only when the value matches no enumerator, which a cast can produce.
  return unknown_path();
}

std::expected<std::filesystem::path, std::string> DirectoryResolver::resolve_number(std::int64_t number) const {
  const auto directory = base_directory_from_number(number);
  if (!directory) return unknown_path();
  return resolve(*directory);
}

}  // namespace base_directories
