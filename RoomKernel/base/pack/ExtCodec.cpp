#include "RoomKernel/base/pack/ExtCodec.h"

namespace Dp {

void Reader::extension() {
  std::uint32_t length = 0;
  field(length);
  skip_tagged(std::uint64_t{muiPos} + length);
}

void Reader::skip_value(std::uint8_t aucWireType) {
  switch (aucWireType) {
    case kWireByte:
      Take(1);
      break;
    case kWireWord:
      Take(2);
      break;
    case kWireDword:
      Take(4);
      break;
    case kWireQword:
      Take(8);
      break;
    case kWireBuffer: {
      Buffer<std::uint8_t> skipped;
      field(skipped);
      break;
    }
    default:
      // Wire types 5 to 7 carry no bytes.
      break;
  }
}

void Reader::skip_tagged(std::uint64_t auiEnd) {
  // Every round consumes at least the tag byte or clears ok, so this ends.
  while (mbOk && muiPos < auiEnd) {
    std::uint8_t tag = 0;
    field(tag);
    if (mbOk) {
      skip_value(tag & kTagWireMask);
    }
  }
}

void Writer::put(const void* apBytes, std::uint32_t auiCount) {
  if (auiCount > 0) {
    std::memcpy(Extend(auiCount), apBytes, auiCount);
  }
}

void Writer::skip(std::uint32_t auiCount) {
  // Zeroed rather than left as they were: the inline buffer is not cleared
  // between uses, and a placeholder must never carry stale bytes out.
  std::memset(Extend(auiCount), 0, auiCount);
}

std::uint8_t* Writer::Extend(std::uint32_t auiCount) {
  if (!OnHeap()) {
    // The inline buffer keeps at most kWriterInlineBytes - 1 bytes; a message
    // that would reach its end moves, so no write ever crosses it.
    if (auiCount < kWriterInlineBytes - muiInlineCount) {
      std::uint8_t* at = mInline.data() + muiInlineCount;
      muiInlineCount += auiCount;
      return at;
    }
    mvecHeap.reserve(
        std::max<std::size_t>(kWriterHeapReserve, std::size_t{muiInlineCount} + auiCount));
    mvecHeap.assign(mInline.begin(), mInline.begin() + muiInlineCount);
    muiInlineCount = 0;
  }
  const std::size_t at = mvecHeap.size();
  mvecHeap.resize(at + auiCount);
  return mvecHeap.data() + at;
}

std::uint32_t Writer::BeginLength() {
  const std::uint32_t at = size();
  skip(sizeof(std::uint32_t));
  return at;
}

void Writer::EndLength(std::uint32_t auiAt) {
  const std::uint32_t length = size() - auiAt - static_cast<std::uint32_t>(sizeof(std::uint32_t));
  detail::StoreLe(length, MutableData() + auiAt);
}

}  // namespace Dp
