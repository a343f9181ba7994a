#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text in other encodings, through glibc's iconv. Conversions are strict:
// bytes that are not valid in the source encoding, a character cut off at
// the end, or a character the target cannot hold fail the whole conversion,
// so no caller ever sees half a character or a silently changed text.
namespace qv {

inline constexpr std::string_view kEncodingGB18030 = "GB18030";
inline constexpr std::string_view kEncodingUTF8 = "UTF-8";
inline constexpr std::string_view kEncodingGBK = "GBK";

// Any thread. nullopt on failure, including an encoding iconv does not know.
std::optional<std::string> convertText(std::string_view bytes, std::string_view from,
                                       std::string_view to);

// Any thread. Readies this thread's converter from `from` to `to`, so that
// its first text does not wait for it: the first one in the process loads
// iconv's module, a couple of milliseconds. False when iconv does not know
// the pair.
bool prepareTextConversion(std::string_view from, std::string_view to);

}  // namespace qv
