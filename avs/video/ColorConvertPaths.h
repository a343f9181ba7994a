#pragma once
// The code paths of the I420 → RGB24 conversion. The conversion picks the
// widest one the processor runs (ConvertI420ToRGB24 in ColorConvert.h);
// every path gives exactly the same bytes. Tests and benchmarks reach each
// path here to compare them.

#include <cstddef>
#include <cstdint>

#include "avs/video/ColorConvert.h"

namespace avs::color {

enum class EPath { kScalar, kSse2, kSsse3, kAvx2 };

// Whether this build and processor can run the path.
bool PathAvailable(EPath aePath);
// The path ConvertI420ToRGB24 takes.
EPath BestPath();

// ConvertI420ToRGB24 on the given path; false, with nothing written, also
// when the path is not available.
bool ConvertI420ToRGB24On(EPath aePath, const I420Planes& aPlanes, std::uint8_t* apRgb,
                          std::int32_t aiWidth, std::int32_t aiHeight);

// Each converts the whole groups of columns (32 for AVX2, 16 for the
// others) of two rows that share their chroma and returns how many columns
// it converted. Each needs a processor with its instructions.
std::size_t RowPairI420ToRGB24Sse2(const std::uint8_t* apTopY, const std::uint8_t* apBelowY,
                                   const std::uint8_t* apU, const std::uint8_t* apV,
                                   std::uint8_t* apTopOut, std::uint8_t* apBelowOut,
                                   std::size_t aWidth);
std::size_t RowPairI420ToRGB24Ssse3(const std::uint8_t* apTopY, const std::uint8_t* apBelowY,
                                    const std::uint8_t* apU, const std::uint8_t* apV,
                                    std::uint8_t* apTopOut, std::uint8_t* apBelowOut,
                                    std::size_t aWidth);
std::size_t RowPairI420ToRGB24Avx2(const std::uint8_t* apTopY, const std::uint8_t* apBelowY,
                                   const std::uint8_t* apU, const std::uint8_t* apV,
                                   std::uint8_t* apTopOut, std::uint8_t* apBelowOut,
                                   std::size_t aWidth);

}  // namespace avs::color
