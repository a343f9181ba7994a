// The word-file parser over arbitrary bytes; the words of an accepted file
// are then loaded into a word list and tested, as the filter would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "RoomKernel/base/CBlowfish.h"
#include "RoomKernel/base/KernelConfig.h"
#include "illegalword/CIllegalWord.h"
#include "illegalword/WordFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aiSize) {
  static const CBlowfish kCipher(roomkernel::kRoomFrameKey, roomkernel::kRoomFrameKeyLength);
  std::string why;
  const auto list = illegalword::ParseWordFile(std::span(apData, aiSize), kCipher, &why);
  if (!list) {
    if (why.empty()) std::abort();  // every rejection says why
    return 0;
  }
  // Deciphered words come from an 8-byte-block buffer with a 16-bit length.
  const std::string text = "some text \xD6\xD0\xCE\xC4 to test";
  for (const CIllegalData& entry : list->mEntries) {
    if (entry.mstrWord.find('\0') != std::string::npos) std::abort();
    CIllegalWord word(ETextEncoding::kGb18030);
    word.SetWord(entry.mstrWord.c_str());
    word.Match(text.c_str());
  }
  return 0;
}
