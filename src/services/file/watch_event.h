#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace file_service {

// One message of a folder watch: `type` names the kind of change and its detail, for example
// {"create": {"kind": "file"}}; `paths` are the watched folder as given, "/" and the entry's name.
struct WatchEvent {
  nlohmann::json type;
  std::vector<std::string> paths;
  nlohmann::json attrs = nlohmann::json::object();
};

// {type, paths, attrs}, attrs left out when empty.
nlohmann::json to_json(const WatchEvent& event);

}  // namespace file_service
