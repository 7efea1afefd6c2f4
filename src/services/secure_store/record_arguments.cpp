/*
 * Converts record values and lifetimes between the JSON exchanged with the page and the store's
 * own types. Incoming values are checked in full before use, and a refusal names the command and
 * the argument through the bridge's error text.
 */
#include "services/secure_store/record_arguments.h"

#include <cstdint>
#include <limits>

#include "webview_framework/bridge/arguments.h"

namespace secure_store {

std::expected<Bytes, std::string> record_value_argument(std::string_view command, std::string_view key,
                                                        const nlohmann::json& value) {
    if (!value.is_array()) {
        return std::unexpected(framework::argument_error(command, key, "expected a sequence of numbers 0 to 255"));
    }
    Bytes bytes;
    bytes.reserve(value.size());
    for (const auto& item : value) {
        // The JSON library keeps parsed non-negative integers as unsigned, but a value built in
        // code may be stored as signed, so both forms pass. Negative numbers and fractions, even
        // 1.0, are refused here, which makes the unsigned read below lossless.
        if (!item.is_number_unsigned() && !(item.is_number_integer() && item.get<std::int64_t>() >= 0)) {
            return std::unexpected(framework::argument_error(command, key, "expected a sequence of numbers 0 to 255"));
        }
        const auto number = item.get<std::uint64_t>();
        // The range is checked before narrowing, because a cast alone would turn 256 into 0.
        if (number > 255) {
            return std::unexpected(framework::argument_error(
                command, key, "invalid value: integer `" + std::to_string(number) + "`, expected u8"));
        }
        bytes.push_back(static_cast<std::uint8_t>(number));
    }
    return bytes;
}

std::expected<std::optional<Duration>, std::string> lifetime_argument(std::string_view command, std::string_view key,
                                                                      const nlohmann::json* value) {
    if (value == nullptr || value->is_null()) {
        return std::optional<Duration>{};
    }
    const auto seconds = value->is_object() ? value->find("secs") : value->end();
    const auto nanoseconds = value->is_object() ? value->find("nanos") : value->end();
    // The object test comes first, so the iterators are dereferenced only when both fields were
    // found. The nanosecond limit also guarantees that the value fits the 32-bit cast below.
    if (!value->is_object() || seconds == value->end() || nanoseconds == value->end() ||
        !seconds->is_number_unsigned() || !nanoseconds->is_number_unsigned() ||
        nanoseconds->get<std::uint64_t>() >= 1'000'000'000) {
        return std::unexpected(framework::argument_error(
            command, key, "expected a duration {\"secs\": seconds, \"nanos\": nanoseconds below 1000000000}"));
    }
    return Duration{seconds->get<std::uint64_t>(), static_cast<std::uint32_t>(nanoseconds->get<std::uint64_t>())};
}

nlohmann::json record_value_answer(const std::optional<Bytes>& value) {
    // No value becomes null, while a stored value of zero bytes becomes an empty list, so the page
    // can tell the two apart.
    if (!value) {
        return nullptr;
    }
    auto list = nlohmann::json::array();
    for (const auto byte : *value) {
        list.push_back(byte);
    }
    return list;
}

}  // namespace secure_store
