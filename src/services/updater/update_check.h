#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "release_manifest.h"
#include "semantic_version.h"
#include "update_http.h"

namespace updater {

// A newer release the update host offers, with what download-and-install needs.
struct OfferedUpdate {
  std::string version;               // normalised, without a leading "v"
  std::optional<std::string> date;   // RFC 3339
  std::optional<std::string> body;   // release notes
  nlohmann::json raw_json;
  ReleasePackage package;
  Headers headers;
};

// Asks each endpoint in turn for its release manifest; answers the offer when its version is
// newer than `current`, nothing when it is not (or the host answers 204).
std::expected<std::optional<OfferedUpdate>, std::string> check_for_update(const std::vector<std::string>& endpoints,
                                                                         const SemanticVersion& current);

// The endpoint with its placeholders ({{current_version}}, {{target}}, {{arch}}, {{bundle_type}},
// plain or percent-encoded) filled in.
std::string endpoint_url(std::string endpoint, const SemanticVersion& current);

// Points TLS at the system's certificate store unless the environment already names one; programs
// started later inherit the setting.
void default_certificate_environment();

}  // namespace updater
