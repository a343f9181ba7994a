/*
 * Reads typed values from a JSON dictionary without throwing. A shared lookup gives null for a
 * non-object or a missing key. Each reader then maps every kind of value either to its type or to
 * 0, false or nothing. The integer template serves both widths and turns anything out of range
 * into 0.
 */
#include "client/model/QVJsonValues.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "client/model/QVStringCategory.h"
#include "client/model/QVXmlDocument.h"

namespace qv {

namespace {

using nlohmann::json;

// A non-object gives null, so every reader treats it as a missing key.
const json* find(const json& dic, std::string_view key) {
  if (!dic.is_object()) return nullptr;
  const auto found = dic.find(key);
  return found == dic.end() ? nullptr : &*found;
}

template <typename T>
T integer(const json& dic, std::string_view key) {
  const json* value = find(dic, key);
  if (value == nullptr) return 0;
  if (value->is_string()) {
    // A numeric text goes through the string parsers of the matching width.
    if constexpr (std::is_same_v<T, std::int64_t>) return QVStringCategory::longLongValue(value->get_ref<const std::string&>());
    else return QVStringCategory::intValue(value->get_ref<const std::string&>());
  }
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    // An unsigned value above the maximum, such as 2^63 for 64 bits, reads as 0.
    return number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()) ? 0 : static_cast<T>(number);
  }
  if (value->is_number_integer()) {
    const auto number = value->get<std::int64_t>();
    // For 32 bits, 3000000000 is out of range and reads as 0.
    if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max()) return 0;
    return static_cast<T>(number);
  }
  if (value->is_number_float()) {
    const double number = value->get<double>();
    // Out of range or NaN reads as 0 rather than an undefined conversion.
    if (!(number > static_cast<double>(std::numeric_limits<T>::min()) - 1.0 &&
          number < static_cast<double>(std::numeric_limits<T>::max()))) {
      return 0;
    }
    // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<T>(number);
  }
  return 0;
}

}  // namespace

std::int64_t jsonLongLong(const json& dic, std::string_view key) { return integer<std::int64_t>(dic, key); }

std::int32_t jsonInt(const json& dic, std::string_view key) { return integer<std::int32_t>(dic, key); }

float jsonFloat(const json& dic, std::string_view key) {
  const json* value = find(dic, key);
  if (value == nullptr) return 0;
  if (value->is_string()) return QVStringCategory::floatValue(value->get_ref<const std::string&>());
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (!value->is_number()) return 0;
  // Narrowing to float can overflow: 1e300 becomes infinity and then reads as 0.
  const auto number = static_cast<float>(value->get<double>());
  return std::isfinite(number) ? number : 0;
}

bool jsonBool(const json& dic, std::string_view key) {
  const json* value = find(dic, key);
  if (value == nullptr) return false;
  if (value->is_boolean()) return value->get<bool>();
  // Any nonzero number is true: 0.0 is false and 0.5 is true.
  if (value->is_number()) return value->get<double>() != 0;
  if (value->is_string()) return boolValue(value->get_ref<const std::string&>());
  return false;
}

std::optional<std::string> jsonString(const json& dic, std::string_view key) {
  const json* value = find(dic, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  // Numbers and booleans give nothing here; jsonText accepts integers.
  return value->get<std::string>();
}

std::optional<std::string> jsonText(const json& dic, std::string_view key) {
  const json* value = find(dic, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  // Integers are written in decimal, so 42 gives "42"; a real gives nothing.
  if (value->is_number_integer()) return value->dump();
  return std::nullopt;
}

}  // namespace qv
