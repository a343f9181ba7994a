/*
 * MIME Base64 coding. Encode packs each three bytes into a 24-bit group and emits four 6-bit
 * alphabet characters through a helper that inserts CR LF after every 76. A one- or two-byte tail
 * is padded with "=". Decode maps characters through a 256-entry reverse table built at compile
 * time and shifts 6 bits at a time into bytes.
 */
#include "avs/base/Base64.h"

#include <array>

namespace avs {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kNotInAlphabet = -1;

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  // Every byte value outside the 64 characters maps to -1, which Decode skips.
  for (auto& entry : table) entry = kNotInAlphabet;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr std::array<std::int8_t, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

std::string CBase64::Encode(std::span<const std::uint8_t> aData) {
  std::string text;
  // Four characters are needed per started group: 5 bytes give (5+2)/3*4 = 8. The reserve adds two
  // for each full line's CR LF.
  const std::size_t characters = (aData.size() + 2) / 3 * 4;
  text.reserve(characters + characters / kLineLength * 2);
  std::size_t lineLength = 0;
  const auto put = [&](char acCharacter) {
    text += acCharacter;
    if (++lineLength == kLineLength) {
      text += "\r\n";
      lineLength = 0;
    }
  };
  std::size_t i = 0;
  for (; i + 3 <= aData.size(); i += 3) {
    const std::uint32_t group = aData[i] << 16 | aData[i + 1] << 8 | aData[i + 2];
    put(kAlphabet[group >> 18 & 63]);
    put(kAlphabet[group >> 12 & 63]);
    put(kAlphabet[group >> 6 & 63]);
    put(kAlphabet[group & 63]);
  }
  const std::size_t rest = aData.size() - i;
  if (rest > 0) {
    // One byte gives two characters and "==", and two bytes give three characters and "=". For
    // example, "M" (0x4D) forms group 0x4D0000, giving indexes 19 and 16, so "TQ==".
    const std::uint32_t group = aData[i] << 16 | (rest == 2 ? aData[i + 1] << 8 : 0);
    put(kAlphabet[group >> 18 & 63]);
    put(kAlphabet[group >> 12 & 63]);
    put(rest == 2 ? kAlphabet[group >> 6 & 63] : '=');
    put('=');
  }
  return text;
}

std::string CBase64::Encode(std::string_view aText) {
  return Encode(std::span(reinterpret_cast<const std::uint8_t*>(aText.data()), aText.size()));
}

std::vector<std::uint8_t> CBase64::Decode(std::string_view aText, bool* apError) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(aText.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (const char character : aText) {
    if (character == '=') break;
    if (character == '\r' || character == '\n') continue;
    const std::int8_t value = kDecodeTable[static_cast<unsigned char>(character)];
    if (value == kNotInAlphabet) {
      if (apError != nullptr) *apError = true;
      continue;
    }
    // A byte is taken out as soon as 8 bits are held. Two characters (12 bits) therefore give one
    // byte, and their last 4 bits are dropped.
    bits = (bits << 6 | static_cast<std::uint32_t>(value)) & 0xFFFFFF;
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> bitCount));
    }
  }
  return bytes;
}

}  // namespace avs
