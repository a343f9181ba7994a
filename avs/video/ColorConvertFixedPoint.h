#pragma once
// The 16.16 fixed-point factors of the BT.601 studio-range inverse that every
// path of the I420 → RGB24 conversion shares. With y = Y − 16, u = U − 128,
// v = V − 128 and L = kLumaFactor·y, each channel is
//   R = (L + kRedFromV·v) >> 16
//   G = (L − kGreenFromV·v − kGreenFromU·u) >> 16
//   B = (L + kBlueFromU·u) >> 16
// (>> rounding towards minus infinity), clipped to 0-255.
//
// The vector paths give the same bytes with 16-bit lanes. Each factor is a
// whole multiple of 65536 plus a rest that fits a signed 16-bit lane, so a
// term factor·x is (whole·x + high half of rest·x)·65536 + low half of
// rest·x, both halves exact in 16 bits. A channel is then
//   (L + C) >> 16 = Lhigh + Chigh + carry of (Llow + Clow),
// and the paths hold C − 1 instead of C, so that the carry is the top bit of
// the unsigned rounding average (Llow + (C−1)low + 1) / 2: one instruction
// where x86 has no unsigned 16-bit carry.

#include <cstdint>

namespace avs::color {

constexpr std::int32_t kLumaFactor = 76309;
constexpr std::int32_t kRedFromV = 104597;
constexpr std::int32_t kGreenFromV = 53279;
constexpr std::int32_t kGreenFromU = 25675;
constexpr std::int32_t kBlueFromU = 132201;

// One 16.16 term of the vector paths: whole·65536 + rest for each of the two
// inputs (v and u for the chroma terms).
struct SplitFactor {
  std::int16_t mWholeV, mRestV, mWholeU, mRestU;
  constexpr std::int32_t OfV() const { return mWholeV * 65536 + mRestV; }
  constexpr std::int32_t OfU() const { return mWholeU * 65536 + mRestU; }
  // Both rests in one 32-bit lane, v's in the low half, for a multiply-add
  // over v and u interleaved.
  constexpr int Rests() const {
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(mRestU)) << 16 |
                            static_cast<std::uint16_t>(mRestV));
  }
};

// Luma: 76309 = 65536 + 10773 (on y, in the V slot).
constexpr SplitFactor kLumaSplit{1, 10773, 0, 0};
// The chroma terms as they are added to L: green enters negated.
constexpr SplitFactor kRedSplit{2, -26475, 0, 0};
constexpr SplitFactor kGreenSplit{-1, 12257, 0, -25675};
constexpr SplitFactor kBlueSplit{0, 0, 2, 1129};

static_assert(kLumaSplit.OfV() == kLumaFactor && kLumaSplit.OfU() == 0);
static_assert(kRedSplit.OfV() == kRedFromV && kRedSplit.OfU() == 0);
static_assert(kGreenSplit.OfV() == -kGreenFromV && kGreenSplit.OfU() == -kGreenFromU);
static_assert(kBlueSplit.OfV() == 0 && kBlueSplit.OfU() == kBlueFromU);

}  // namespace avs::color
