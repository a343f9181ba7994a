// FEC packets from a peer are read without reading past them, written back
// unchanged, and used for recovery without writing past the output. Media
// packets made from the same input go through an encode and come back
// whole from any single loss at level 0.
//
// Input: a byte whose low bits give the recovery output's size, then up to
// four media packets, each behind a one-byte length, then the FEC packet.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "avs/transfer/FecEncoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Check(bool abCondition) {
  if (!abCondition) std::abort();
}

void CheckReadsBack(std::span<const std::uint8_t> aPayload) {
  for (const int maxLevels : {0, 1, 2, 16}) {
    avs::SFecLevelTable table;
    const int levels = avs::ParseFecPayload(aPayload, maxLevels, &table);
    Check(levels >= avs::kFecTooManyLevels && levels <= maxLevels);
    if (levels < 0) continue;
    Check(static_cast<int>(table.mLevels.size()) == levels);
    Check(avs::FecPayloadSize(table) == static_cast<int>(aPayload.size()));
    Bytes written(aPayload.size());
    Check(avs::SerializeFecPayload(table, written) == static_cast<int>(aPayload.size()));
    Check(std::equal(written.begin(), written.end(), aPayload.begin()));
  }
}

// Encodes `aMedia` (consecutive sequence numbers) over one level and
// recovers each packet from the others.
void CheckRoundTrip(const std::vector<Bytes>& aMedia) {
  if (aMedia.size() < 2) return;
  avs::CFecEncoder encoder(1, 4);
  for (const Bytes& packet : aMedia) Check(encoder.AddMediaPacket(packet) > 0);
  const std::uint16_t masks[] = {static_cast<std::uint16_t>((1u << aMedia.size()) - 1)};
  const int size = encoder.EncodedSize(false, masks);
  Check(size > 0);
  Bytes fec(static_cast<std::size_t>(size), 0);
  Check(encoder.Encode(fec, false, masks) == size);
  CheckReadsBack(std::span<const std::uint8_t>(fec).subspan(12));

  for (std::size_t lost = 0; lost < aMedia.size(); ++lost) {
    std::memcpy(&fec[8], &aMedia[lost][8], 4);  // the stream's SSRC
    avs::CFecEncoder receiver(1, 4);
    Check(receiver.AttachFecPacket(fec));
    for (std::size_t i = 0; i < aMedia.size(); ++i) {
      if (i != lost) receiver.AddMediaPacket(aMedia[i]);
    }
    Bytes output(static_cast<std::size_t>(size) + 12, 0xEE);
    const int length = receiver.Recover(output, 0);
    Check(length >= static_cast<int>(aMedia[lost].size()));
    Bytes expected = aMedia[lost];
    expected[0] = static_cast<std::uint8_t>((expected[0] & 0x3F) | 0x80);  // version 2
    expected.resize(static_cast<std::size_t>(length), 0);
    Check(std::equal(expected.begin(), expected.end(), output.begin()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  if (aSize < 1) return 0;
  const std::size_t outputSize = apData[0] & 0x3F;
  std::size_t offset = 1;

  std::vector<Bytes> media;
  while (media.size() < 4 && offset < aSize && apData[offset] >= 12 &&
         aSize - offset - 1 >= apData[offset]) {
    const std::size_t length = apData[offset];
    Bytes packet(apData + offset + 1, apData + offset + 1 + length);
    // Consecutive sequence numbers from the first packet's.
    const std::uint16_t first = media.empty() ? static_cast<std::uint16_t>(packet[2] | packet[3] << 8)
                                              : static_cast<std::uint16_t>(media[0][2] | media[0][3] << 8);
    const auto sequence = static_cast<std::uint16_t>(first + media.size());
    packet[2] = static_cast<std::uint8_t>(sequence);
    packet[3] = static_cast<std::uint8_t>(sequence >> 8);
    media.push_back(std::move(packet));
    offset += 1 + length;
  }
  CheckRoundTrip(media);

  const std::span<const std::uint8_t> fec(apData + offset, aSize - offset);
  if (fec.size() >= 12) CheckReadsBack(fec.subspan(12));
  avs::CFecEncoder encoder(2, 4);
  if (!encoder.AttachFecPacket(fec)) return 0;
  for (const Bytes& packet : media) encoder.AddMediaPacket(packet);
  // A guard byte past the output catches a write beyond it.
  Bytes output(outputSize + 1, 0xEE);
  for (int level = -1; level <= 2; ++level) {
    const int length = encoder.Recover(std::span<std::uint8_t>(output).first(outputSize), level);
    Check(length == 0 || (length >= 12 && static_cast<std::size_t>(length) <= outputSize));
    Check(output[outputSize] == 0xEE);
  }
  return 0;
}
