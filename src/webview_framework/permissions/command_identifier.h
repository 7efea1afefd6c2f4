#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace permissions {

// Service commands are "<service>|<command>"; the program's own commands carry their bare name,
// so the "|" is what tells the two apart.
inline constexpr char kServiceMarker = '|';

inline std::string service_command(std::string_view service, std::string_view command) {
  std::string identifier(service);
  identifier += kServiceMarker;
  identifier += command;
  return identifier;
}

// The service part of a service command's identifier; nothing for the program's own commands.
inline std::optional<std::string_view> service_of(std::string_view identifier) {
  const auto marker = identifier.find(kServiceMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  return identifier.substr(0, marker);
}

}  // namespace permissions
