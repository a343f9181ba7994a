// Matching and masking over arbitrary words and texts (chat text comes from
// any peer). Input: one byte choosing the encoding, then the word, a zero
// byte, and the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "illegalword/CIllegalWord.h"

namespace {

struct Character {
  std::size_t miOffset;
  std::size_t miLength;
};

// The text cut into characters, written apart from the filter's scanner: a
// UTF-8 character is an ASCII byte, or any other byte with the continuation
// bytes after it (a stray or truncated sequence is one piece). A GB18030
// character is a byte 0x81-0xFE with a trail of
// 0x40-0x7E or 0x80-0xFE, or with digit, lead, digit; any other byte stands
// alone.
std::vector<Character> Split(const std::string& aText, ETextEncoding aeEncoding) {
  std::vector<Character> characters;
  const auto byte = [&](std::size_t aiPos) { return static_cast<std::uint8_t>(aText[aiPos]); };
  const auto continues = [&](std::size_t aiPos) {
    return aiPos < aText.size() && (byte(aiPos) >> 6) == 2;
  };
  std::size_t pos = 0;
  while (pos < aText.size()) {
    std::size_t length = 1;
    if (aeEncoding == ETextEncoding::kUtf8) {
      if (byte(pos) >= 0x80) {
        while (continues(pos + length)) ++length;
      }
    } else if (byte(pos) >= 0x81 && byte(pos) <= 0xFE && pos + 1 < aText.size()) {
      const std::uint8_t second = byte(pos + 1);
      if ((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE)) {
        length = 2;
      } else if (second >= '0' && second <= '9' && pos + 3 < aText.size() &&
                 byte(pos + 2) >= 0x81 && byte(pos + 2) <= 0xFE && byte(pos + 3) >= '0' &&
                 byte(pos + 3) <= '9') {
        length = 4;
      }
    }
    characters.push_back({pos, length});
    pos += length;
  }
  return characters;
}

char Fold(char aByte) {
  return (aByte >= 'A' && aByte <= 'Z') ? static_cast<char>(aByte + 32) : aByte;
}

// Whether the word spells whole characters of the text from some character
// on, ASCII letters in either case.
bool ReferenceFound(const std::string& aWord, const std::string& aText, ETextEncoding aeEncoding) {
  if (aWord.empty()) return false;
  const std::vector<Character> characters = Split(aText, aeEncoding);
  for (std::size_t start = 0; start < characters.size(); ++start) {
    std::size_t used = 0;
    for (std::size_t index = start; index < characters.size() && used < aWord.size(); ++index) {
      const Character& character = characters[index];
      if (used + character.miLength > aWord.size()) break;
      const char* const have = aText.data() + character.miOffset;
      const bool ascii = character.miLength == 1 && static_cast<std::uint8_t>(*have) < 0x80;
      const bool same = ascii ? Fold(*have) == Fold(aWord[used])
                              : aText.compare(character.miOffset, character.miLength, aWord, used,
                                              character.miLength) == 0;
      if (!same) break;
      used += character.miLength;
    }
    if (used == aWord.size()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aiSize) {
  if (aiSize < 1) return 0;
  const auto encoding = (apData[0] & 1) != 0 ? ETextEncoding::kGb18030 : ETextEncoding::kUtf8;
  const std::string rest(reinterpret_cast<const char*>(apData + 1), aiSize - 1);
  const std::size_t split = rest.find('\0');
  if (split == std::string::npos) return 0;
  const std::string wordBytes = rest.substr(0, split);
  // The text ends at its own first zero, as a C string does.
  std::string text = rest.substr(split + 1);
  text.resize(std::strlen(text.c_str()));

  CIllegalWord word(encoding);
  word.SetWord(wordBytes.c_str());
  const bool clean = word.Match(text.c_str());
  std::string masked = text;
  const int result = word.Mask(masked.data());

  if (clean == ReferenceFound(wordBytes, text, encoding)) std::abort();
  if (masked.size() != text.size() || std::strlen(masked.c_str()) != text.size()) std::abort();
  if (word.IsSet() && (result == 0) != clean) std::abort();
  if (clean && masked != text) std::abort();
  // Every occurrence is masked; only a word holding '*' can be formed anew
  // out of the stars.
  if (word.IsSet() && wordBytes.find('*') == std::string::npos && !word.Match(masked.c_str())) {
    std::abort();
  }
  return 0;
}
