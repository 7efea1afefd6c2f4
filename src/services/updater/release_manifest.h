#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "rfc3339.h"
#include "semantic_version.h"

namespace updater {

// Where one package of a release lies and its minisign signature (base64 of the signature file).
struct ReleasePackage {
  std::string url;
  std::string signature;
};

// The update host's description of its latest release.
struct ReleaseManifest {
  SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  // Either one package for every platform, or packages by "target-arch[-kind]" key.
  std::optional<ReleasePackage> any_platform;
  std::map<std::string, ReleasePackage> platforms;
};

// Reads the release JSON; the error names the first field that is missing or unusable.
std::expected<ReleaseManifest, std::string> read_release_manifest(const nlohmann::json& json);

// The package for this program: the one for every platform, else the first of the keys present
// ("linux-x86_64-deb", then "linux-x86_64"). `on_search` hears each key before it is tried.
std::expected<ReleasePackage, std::string> choose_package(const ReleaseManifest& manifest,
                                                          const std::function<void(const std::string&)>& on_search);

}  // namespace updater
