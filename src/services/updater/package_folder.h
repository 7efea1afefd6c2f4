#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace updater {

// A private folder (mode 0700) holding the verified package; removed with everything in it when
// this object goes, whatever happened in between.
class PackageFolder {
 public:
  // Tries each candidate location in order; the first where the folder and the file can be
  // written wins. Fails with "failed to create temporary directory" when none can.
  static std::expected<PackageFolder, std::string> write(std::span<const std::uint8_t> package,
                                                         const std::vector<std::filesystem::path>& locations);

  PackageFolder(PackageFolder&& other) noexcept;
  PackageFolder& operator=(PackageFolder&&) = delete;
  ~PackageFolder();

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path package() const { return folder_ / "package.deb"; }

 private:
  explicit PackageFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

// Where the package may go, in the order to try: the temporary folder (TMPDIR, else /tmp), the
// user's cache folder (XDG_CACHE_HOME, else ~/.cache), the folder of the program itself.
std::vector<std::filesystem::path> package_locations(const std::filesystem::path& executable);

}  // namespace updater
