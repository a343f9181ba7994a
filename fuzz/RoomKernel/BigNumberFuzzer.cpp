// Checks the big-number arithmetic on arbitrary words by identities that do
// not use the code under test twice the same way: q v + r = u with r < v;
// the exponentiation (Montgomery for odd moduli) against plain
// square-and-multiply reduced by division; inverses by multiplying back.
//
// Input: one byte for the word count n (1 to 8), then words for u (2n),
// v, x, e and m (n each), little-endian; missing bytes read as 0.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RoomKernel/base/MyCryptLib.h"

namespace {

using Word = MyCryptLib::Word;
using Words = std::vector<Word>;

class Reader {
 public:
  Reader(const std::uint8_t* apData, std::size_t auiSize) : mpData(apData), muiSize(auiSize) {}
  Words Take(std::size_t auiWords) {
    Words words(auiWords);
    for (auto& word : words) {
      for (int b = 0; b < 4; ++b) {
        const Word byte = muiPos < muiSize ? mpData[muiPos] : 0;
        ++muiPos;
        word |= byte << (8 * b);
      }
    }
    return words;
  }

 private:
  const std::uint8_t* mpData;
  std::size_t muiSize;
  std::size_t muiPos = 1;
};

void Check(bool abHolds) {
  if (!abHolds) __builtin_trap();
}

// x^e mod m bit by bit, each product reduced by BNModMult (division).
Words SlowModExp(const Words& aX, const Words& aE, const Words& aM, std::size_t auiN) {
  Words result(auiN);
  MyCryptLib::BNSetDigit(result.data(), 1, auiN);
  MyCryptLib::BNMod(result.data(), result.data(), auiN, aM.data(), auiN);  // 1 mod 1 is 0
  Words base(auiN);
  MyCryptLib::BNMod(base.data(), aX.data(), auiN, aM.data(), auiN);
  for (std::size_t bit = MyCryptLib::BNBitLength(aE.data(), auiN); bit-- > 0;) {
    MyCryptLib::BNModMult(result.data(), result.data(), result.data(), aM.data(), auiN);
    if (aE[bit / 32] >> (bit % 32) & 1) {
      MyCryptLib::BNModMult(result.data(), result.data(), base.data(), aM.data(), auiN);
    }
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t auiSize) {
  if (auiSize < 1) return 0;
  const std::size_t n = 1 + apData[0] % 8;
  Reader reader(apData, auiSize);
  const Words u = reader.Take(2 * n);
  const Words v = reader.Take(n);
  const Words x = reader.Take(n);
  const Words e = reader.Take(n);
  const Words m = reader.Take(n);

  // Division.
  Words q(2 * n);
  Words r(n);
  const int divided = MyCryptLib::BNDivide(q.data(), r.data(), u.data(), 2 * n, v.data(), n);
  Check((divided == 0) == !MyCryptLib::BNIsZero(v.data(), n));
  if (divided == 0) {
    Check(MyCryptLib::BNCompare(r.data(), v.data(), n) < 0);
    Words wideV(2 * n);
    std::copy(v.begin(), v.end(), wideV.begin());
    Words product(4 * n);
    MyCryptLib::BNMultiply(product.data(), q.data(), wideV.data(), 2 * n);
    Check(MyCryptLib::BNIsZero(product.data() + 2 * n, 2 * n));
    Words wideR(2 * n);
    std::copy(r.begin(), r.end(), wideR.begin());
    Check(MyCryptLib::BNAdd(product.data(), product.data(), wideR.data(), 2 * n) == 0);
    Check(MyCryptLib::BNIsEqual(product.data(), u.data(), 2 * n));
  }

  // Exponentiation.
  Words y(n, 0xA5A5A5A5u);
  const int raised = MyCryptLib::BNModExp(y.data(), x.data(), e.data(), m.data(), n);
  const bool refused = MyCryptLib::BNIsZero(e.data(), n) || MyCryptLib::BNIsZero(m.data(), n);
  Check((raised == 0) == !refused);
  if (raised == 0)
    Check(y == SlowModExp(x, e, m, n));
  else
    Check(y == Words(n, 0xA5A5A5A5u));

  // Inverse.
  Words inverse(n);
  const int found = MyCryptLib::BNModInv(inverse.data(), x.data(), v.data(), n);
  if (found == 1) {
    Words one(n);
    MyCryptLib::BNSetDigit(one.data(), 1, n);
    MyCryptLib::BNMod(one.data(), one.data(), n, v.data(), n);
    Words back(n);
    MyCryptLib::BNModMult(back.data(), inverse.data(), x.data(), v.data(), n);
    Check(back == one);
    Check(MyCryptLib::BNCompare(inverse.data(), v.data(), n) < 0);
  }
  return 0;
}
