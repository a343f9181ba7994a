// Matching and masking over arbitrary words and texts (chat text comes from
// any peer). Input: one byte choosing the encoding, then the word, a zero
// byte, and the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "illegalword/CIllegalWord.h"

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
