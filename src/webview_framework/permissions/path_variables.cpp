/*
 * Translates a "$" word into a base directory by a linear search through a fixed table, and gives
 * nothing when no name is equal.
 */
#include "path_variables.h"

#include <array>
#include <utility>

namespace permissions {

// The whole component has to be equal, so "$DOCUMENTS" and "$document" both give nothing.
std::optional<base_directories::BaseDirectory> path_variable(std::string_view component) {
  using base_directories::BaseDirectory;
  // The size must equal the number of rows. Too many rows would not compile; too few would leave
  // spare elements with an empty name, which an empty component would then match.
  static constexpr std::array<std::pair<std::string_view, BaseDirectory>, 23> kVariables{{
      {"$AUDIO", BaseDirectory::Audio},
      {"$CACHE", BaseDirectory::Cache},
      {"$CONFIG", BaseDirectory::Config},
      {"$DATA", BaseDirectory::Data},
      {"$LOCALDATA", BaseDirectory::LocalData},
      {"$DOCUMENT", BaseDirectory::Document},
      {"$DOWNLOAD", BaseDirectory::Download},
      {"$PICTURE", BaseDirectory::Picture},
      {"$PUBLIC", BaseDirectory::Public},
      {"$VIDEO", BaseDirectory::Video},
      {"$RESOURCE", BaseDirectory::Resource},
      {"$TEMP", BaseDirectory::Temp},
      {"$APPCONFIG", BaseDirectory::AppConfig},
      {"$APPDATA", BaseDirectory::AppData},
      {"$APPLOCALDATA", BaseDirectory::AppLocalData},
      {"$APPCACHE", BaseDirectory::AppCache},
      {"$APPLOG", BaseDirectory::AppLog},
      {"$DESKTOP", BaseDirectory::Desktop},
      {"$EXE", BaseDirectory::Executable},
      {"$FONT", BaseDirectory::Font},
      {"$HOME", BaseDirectory::Home},
      {"$RUNTIME", BaseDirectory::Runtime},
      {"$TEMPLATE", BaseDirectory::Template},
  }};
  for (const auto& [name, directory] : kVariables) {
    if (name == component) return directory;
  }
  return std::nullopt;
}

}  // namespace permissions
