#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qv {

// Values of a dictionary from a web answer, read the way the service's
// clients always read them: a number may come as a number or as a numeric
// text. A missing key, or a value of another kind, reads as 0, false or
// nothing. Non-objects read as empty dictionaries.

// A number (a real is cut toward zero, 0 when out of range) or the leading
// integer of a text.
std::int64_t jsonLongLong(const nlohmann::json& dic, std::string_view key);
std::int32_t jsonInt(const nlohmann::json& dic, std::string_view key);
// A number, or the leading decimal number of a text; 0 when it is not a
// finite float.
float jsonFloat(const nlohmann::json& dic, std::string_view key);
// A boolean, a number other than 0, or a text that reads as true (boolValue).
bool jsonBool(const nlohmann::json& dic, std::string_view key);
// A text; nothing for any other kind.
std::optional<std::string> jsonString(const nlohmann::json& dic, std::string_view key);
// A text, or a number written in decimal; nothing otherwise.
std::optional<std::string> jsonText(const nlohmann::json& dic, std::string_view key);

}  // namespace qv
