// Feeds the key exchange what a room server controls: the value of a 5508
// (with its word count) and the bytes of a 5509 envelope.
//
// Input: uint32 word count (little-endian), uint8 value length, the value,
// then the envelope.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "RoomKernel/base/KeyExchange.h"

namespace {

CKeyExchange& Exchange() {
  static CKeyExchange* exchange = [] {
    auto* made = new CKeyExchange;
    // 2^127 + 29: a fixed prime spares each run the prime search.
    const std::array<CKeyExchange::Word, 4> prime = {0x1D, 0, 0, 0x80000000u};
    CKeyExchange::Buffer value;
    int count = 0;
    made->AdoptPrime(prime, value, count);
    return made;
  }();
  return *exchange;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t auiSize) {
  if (auiSize < 5) return 0;
  const std::uint32_t words = static_cast<std::uint32_t>(apData[0]) | apData[1] << 8 |
                              apData[2] << 16 | static_cast<std::uint32_t>(apData[3]) << 24;
  const std::size_t valueLength = apData[4];
  if (auiSize - 5 < valueLength) return 0;
  const std::span<const std::uint8_t> value(apData + 5, valueLength);
  const std::span<const std::uint8_t> envelope(apData + 5 + valueLength, auiSize - 5 - valueLength);

  CKeyExchange& exchange = Exchange();
  const bool acceptable = exchange.CheckServerValue(words, value);
  CKeyExchange::Buffer reply;
  int count = static_cast<int>(words);
  const int answered = exchange.AnswerServer(value, reply, count);
  if ((answered == 0) != acceptable) __builtin_trap();
  if (answered == 0 && (reply.size() != 16 || count != 16)) __builtin_trap();

  CKeyExchange::Buffer plain;
  const bool keyed = exchange.GetKeyLength() == 16;
  const bool opened = exchange.DecryptEnvelope(envelope, plain);
  const bool wellFormed = !envelope.empty() && envelope.size() % 16 == 0 &&
                          envelope.size() <= CKeyExchange::kMaxEnvelopeBytes;
  if (opened != (keyed && wellFormed)) __builtin_trap();
  if (opened && plain.size() != envelope.size()) __builtin_trap();

  // What the client could seal, it opens again.
  CKeyExchange::Buffer sealed;
  if (exchange.EncryptEnvelope(envelope, sealed) &&
      sealed.size() <= CKeyExchange::kMaxEnvelopeBytes) {
    if (!exchange.DecryptEnvelope(sealed, plain)) __builtin_trap();
    for (std::size_t i = 0; i < plain.size(); ++i) {
      if (plain[i] != (i < envelope.size() ? envelope[i] : 0)) __builtin_trap();
    }
  }
  return 0;
}
