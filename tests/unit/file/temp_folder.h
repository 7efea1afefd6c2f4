#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "webview_framework/permissions/path_matching.h"

namespace file_service::testing_support {

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "file-service-XXXXXX").string();
    path = std::filesystem::canonical(mkdtemp(pattern.data()));
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string operator/(const std::string& below) const { return (path / below).string(); }

  static void write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

  std::filesystem::path path;
};

// A path as the scope check hands it to the file work, links resolved.
inline permissions::FilePath checked(const std::filesystem::path& path) { return *permissions::resolve_file_path(path); }

}  // namespace file_service::testing_support
