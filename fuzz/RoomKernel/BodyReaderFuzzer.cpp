#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "RoomKernel/base/pack/StandardSerialize.h"

// Input: one byte giving the script length, the script, then the body. Each
// script byte picks a read (integers of every width, a text of a chosen
// field size, raw bytes with or without a bound); sizes come from the next
// script byte. Every field lives in its own exact-size allocation so that a
// write past it is caught.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  if (aSize < 1) return 0;
  const std::size_t scriptLength = apData[0] < aSize - 1 ? apData[0] : aSize - 1;
  const std::uint8_t* script = apData + 1;
  const char* body = reinterpret_cast<const char*>(script + scriptLength);
  const int bodyLength = static_cast<int>(aSize - 1 - scriptLength);

  auto reader = CStandardSerialize::Reader(body, bodyLength);
  bool failed = false;
  bool ended = false;
  int lastPos = 0;
  int lastRemaining = bodyLength;
  std::size_t i = 0;
  const auto next = [&]() -> int { return i < scriptLength ? script[i++] : 0; };
  while (i < scriptLength) {
    const int op = script[i++] % 7;
    switch (op) {
      case 0: {
        std::uint8_t v = 0;
        reader.Serialize(v);
        break;
      }
      case 1: {
        std::int16_t v = 0;
        reader.Serialize(v);
        break;
      }
      case 2: {
        std::uint32_t v = 0;
        reader.Serialize(v);
        break;
      }
      case 3: {
        std::int64_t v = 0;
        reader.Serialize(v);
        break;
      }
      case 4: {
        const int size = next() + 1;
        auto text = std::make_unique<char[]>(static_cast<std::size_t>(size));
        text[0] = '\0';
        if (reader.SerializeString(text.get(), size) == 1 &&
            std::memchr(text.get(), '\0', static_cast<std::size_t>(size)) == nullptr) {
          std::abort();  // a text read must end within its field
        }
        break;
      }
      case 5: {
        const int length = next() * 16;
        auto raw = std::make_unique<char[]>(static_cast<std::size_t>(length) + 1);
        reader.SerializeRaw(raw.get(), length);
        break;
      }
      default: {
        const int length = next() * 16;
        const int bound = next() * 16;
        auto raw = std::make_unique<char[]>(static_cast<std::size_t>(length) + 1);
        if (reader.SerializeRaw(raw.get(), length, bound) == 1 && length > bound) std::abort();
        break;
      }
    }
    if (failed && !reader.Failed()) std::abort();  // failure is sticky
    failed = reader.Failed();
    const int pos = reader.GetPos();
    const int remaining = reader.Remaining();
    if (pos < lastPos || pos > bodyLength || remaining < 0 || remaining > bodyLength - pos ||
        remaining > lastRemaining - (pos - lastPos)) {
      std::abort();
    }
    // Once the body has ended inside a field, the bytes left are a fragment
    // of it: nothing is read from them.
    if (ended && (pos != lastPos || remaining != 0)) std::abort();
    ended = remaining < bodyLength - pos;
    lastPos = pos;
    lastRemaining = remaining;
  }
  return 0;
}
