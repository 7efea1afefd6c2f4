#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace framework {

// "invalid args `key` for command `command`: reason": the bridge's one text for a bad argument.
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// The argument error for a required key that is absent.
std::string missing_argument_error(std::string_view command, std::string_view key);

// Typed access to a call's argument object, with the bridge's argument errors.
class Arguments {
 public:
  Arguments(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  std::expected<std::string, std::string> string(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  std::expected<bool, std::string> optional_bool(std::string_view key, bool fallback) const;
  std::expected<std::int64_t, std::string> integer(std::string_view key) const;
  std::expected<std::uint64_t, std::string> unsigned_integer(std::string_view key) const;
  std::expected<nlohmann::json, std::string> value(std::string_view key) const;  // any JSON value, required
  const nlohmann::json* find(std::string_view key) const;                         // optional, null counts as absent

 private:
  std::string wrong_type(std::string_view key, const nlohmann::json& found, std::string_view expected) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace framework
