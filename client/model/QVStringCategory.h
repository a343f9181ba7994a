#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class QVFaceTable;

// Small operations on texts that the whole client shares: request signatures,
// reply parsing, colours and positions in chat control strings, input checks.
// Each is a pure function of its arguments; the text it works on comes first.
// Texts are UTF-8; "characters" are UTF-16 units (QVUtf16.h).
struct QVStringCategory {
  // The MD5 of the text's bytes as 32 lower-case hexadecimal digits.
  static std::string MD5(std::string_view text);
  // The text read as hexadecimal, the last character weighing 1: 0-9, A-F
  // and a-f count, any other character counts 0. Wraps like a 32-bit int.
  static std::int32_t exchageValue(std::string_view text);
  // Colour parts of a text of six hexadecimal digits in blue, green, red
  // order; 255 where the text is too short for the part.
  static std::int32_t getRGBb(std::string_view text);
  static std::int32_t getRGBg(std::string_view text);
  static std::int32_t getRGBr(std::string_view text);
  // Every occurrence of `target`, compared without regard to ASCII letter
  // case, replaced by `replacement`.
  static std::string replaceAllString(std::string_view text, std::string_view target,
                                      std::string_view replacement);
  // Whether `part` stands in the text, compared without regard to ASCII
  // letter case (an empty part always does).
  static bool containsIgnoringCase(std::string_view text, std::string_view part);
  // "key=value" lines; a line without "=" continues the previous value on a
  // new line. Keys and values are not trimmed.
  static std::map<std::string, std::string> keyValues(std::string_view text);
  // The chat control string with every image position moved by `offset`;
  // positions are hexadecimal with `hex`, else decimal.
  static std::string backwardControlImageLocation(std::string_view control, std::int64_t offset,
                                                  bool hex);
  // Drops everything up to the end of the last "[...]" on a line, as long as
  // one is left.
  static std::string deleteHTML(std::string_view text);
  // Only the decimal digits.
  static std::string deleteUnNumAnd(std::string_view text);
  // Only ASCII letters, digits and the ideographs 一 to 龥.
  static std::string deleteUnLetterAndNumAndHanZi(std::string_view text);
  // 1 to 20 characters, each an ASCII letter, a digit or an ideograph 一 to 龥.
  static bool onlyLetterAndNumAndHanZi(std::string_view text);
  // The text before the first ".".
  static std::string getImageName(std::string_view text);
  // The text's integer value divided by 10, toward zero, as decimal text.
  static std::string exchangeRMBToZ(std::string_view text);
  // Every face code of the table, in the table's order, replaced by the
  // placeholder U+0002; nothing when the table is empty.
  static std::optional<std::string> deleteChatFaceString(std::string_view text,
                                                         const QVFaceTable& faces);

  // The leading integer of a text: spaces skipped, an optional sign, then
  // digits; 0 when there are none; the nearest limit when it does not fit.
  static std::int32_t intValue(std::string_view text);
  static std::int64_t longLongValue(std::string_view text);
  // The leading decimal number of a text (spaces skipped, an optional sign,
  // digits with a point and an exponent); 0 when there is none or it is not
  // a finite float.
  static float floatValue(std::string_view text);
};

}  // namespace qv
