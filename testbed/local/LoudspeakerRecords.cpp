/*
 * Encodes and decodes the loudspeaker records with the little-endian Writer and Reader. Head
 * writes the ten fields both records open with, and Part writes the length-prefixed message part,
 * so BuildLoudspeaker is Head then Part, and BuildRoomLoudspeaker puts a counted room-data block
 * between the two. ParseLoudspeaker reads the same layout back and checks the part length against
 * the texts it has read. It rejects the record unless every byte is consumed. CutGb18030 trims
 * names to the wire limit without splitting a character.
 */
#include "testbed/local/LoudspeakerRecords.h"

#include <algorithm>

#include "testbed/local/RecordBytes.h"

namespace testbed::local {
namespace {

constexpr std::size_t kNameLimit = 20;
constexpr std::size_t kTextLimit = 1025;
// The part's bytes besides the three texts: the mood and control counts (2 + 2), the from and to
// ids (8 + 8) and the chat type (1), 21 in all.
constexpr std::size_t kPartFixedBytes = 21;
constexpr std::size_t kRoomDataLimit = 256;

// The ten fields both records open with; the second name goes empty.
Writer& Head(Writer& aWriter, const Loudspeaker& aLoudspeaker) {
  // The id after the name is always zero. The last two bytes are written as zero whatever the
  // record holds.
  return aWriter.Int(aLoudspeaker.mi64FromId)
      .Text(CutGb18030(aLoudspeaker.mstrFromName, kNameLimit))
      .Int(std::int64_t{0})
      .Text("")
      .Int(aLoudspeaker.mucType)
      .Int(aLoudspeaker.mucVipLevel)
      .Int(aLoudspeaker.mucPeerLevel)
      .Int(aLoudspeaker.mucPowerLevel)
      .Int(std::uint8_t{0})
      .Int(std::uint8_t{0});
}

Writer& Part(Writer& aWriter, const Loudspeaker& aLoudspeaker) {
  // The mood is written empty, so only control and content count. For example, control "ab" and 5
  // content bytes give 2 + 5 + 21 = 28. A sum over 65535 is cut by the u16 cast.
  const std::size_t length = aLoudspeaker.mstrControl.size() + aLoudspeaker.mstrContent.size() + kPartFixedBytes;
  return aWriter.Int(static_cast<std::uint16_t>(length))
      .Text("")
      .Text(aLoudspeaker.mstrControl)
      .Raw(Bytes(aLoudspeaker.mstrContent.begin(), aLoudspeaker.mstrContent.end()))
      .Int(aLoudspeaker.mi64FromId)
      .Int(std::int64_t{0})
      .Int(std::uint8_t{0});
}

}  // namespace

// Walks whole characters and stops before the first one that would pass `auiBytes`. A lead byte
// 0x81–0xFE takes 2 bytes, or 4 when the next byte is a digit 0x30–0x39. For example, "ab" plus a
// 2-byte character with a limit of 3 gives "ab". A lone lead byte at the very end counts as width
// 1. A multi-byte character cut short by the string's end is dropped.
std::string CutGb18030(const std::string& astrGb18030, std::size_t auiBytes) {
  std::size_t end = 0;
  while (end < astrGb18030.size()) {
    const auto lead = static_cast<unsigned char>(astrGb18030[end]);
    std::size_t width = 1;
    if (lead >= 0x81 && lead <= 0xFE && end + 1 < astrGb18030.size()) {
      const auto second = static_cast<unsigned char>(astrGb18030[end + 1]);
      width = second >= 0x30 && second <= 0x39 ? 4 : 2;
    }
    if (end + width > auiBytes || end + width > astrGb18030.size()) break;
    end += width;
  }
  return astrGb18030.substr(0, end);
}

std::optional<Loudspeaker> ParseLoudspeaker(std::span<const std::uint8_t> aBody) {
  // A wrong message id or any short read turns every later read into zero or empty, so the failure
  // is caught by the length check or by Done below.
  Reader reader(aBody, kMsgLoudspeaker);
  Loudspeaker loudspeaker;
  loudspeaker.mi64FromId = reader.Int<std::int64_t>();
  loudspeaker.mstrFromName = reader.Text(kNameLimit);
  reader.Int<std::int64_t>();
  reader.Text(kNameLimit);
  loudspeaker.mucType = reader.Int<std::uint8_t>();
  loudspeaker.mucVipLevel = reader.Int<std::uint8_t>();
  loudspeaker.mucPeerLevel = reader.Int<std::uint8_t>();
  loudspeaker.mucPowerLevel = reader.Int<std::uint8_t>();
  reader.Int<std::uint8_t>();
  reader.Int<std::uint8_t>();
  const std::size_t length = reader.Int<std::uint16_t>();
  const std::string mood = reader.Text(kTextLimit);
  loudspeaker.mstrControl = reader.Text(kTextLimit);
  const std::size_t texts = mood.size() + loudspeaker.mstrControl.size() + kPartFixedBytes;
  // The content is what the part length leaves after the texts. With length 28, an empty mood and
  // control "ab", that is 28 − 23 = 5 bytes. A length below the texts (which would underflow) or
  // content over 1025 bytes rejects the record.
  if (length < texts || length - texts > kTextLimit) return std::nullopt;
  loudspeaker.mstrContent = reader.Run(length - texts);
  reader.Int<std::int64_t>();
  reader.Int<std::int64_t>();
  reader.Int<std::uint8_t>();
  if (!reader.Done()) return std::nullopt;
  return loudspeaker;
}

Bytes BuildLoudspeaker(const Loudspeaker& aLoudspeaker) {
  Writer body(kMsgLoudspeaker);
  Head(body, aLoudspeaker);
  return Part(body, aLoudspeaker).Take();
}

Bytes BuildRoomLoudspeaker(const Loudspeaker& aLoudspeaker) {
  // Writer always writes a two-byte id first, so a zero id is written here and erased below.
  Writer room(0);
  room.Int(aLoudspeaker.miRoomId);
  const std::string name = CutGb18030(aLoudspeaker.mstrRoomName, kNameLimit);
  room.Raw(Bytes(name.begin(), name.end())).Int(std::uint8_t{0});
  Bytes data = room.Take();
  data.erase(data.begin(), data.begin() + 2);  // room data has no message id
  // With the name cut to 20 bytes, the data is at most 4 + 20 + 1 = 25 bytes.
  data.resize(std::min(data.size(), kRoomDataLimit));

  Writer body(kMsgRoomLoudspeaker);
  Head(body, aLoudspeaker).Int(static_cast<std::uint16_t>(data.size())).Raw(data);
  return Part(body, aLoudspeaker).Take();
}

}  // namespace testbed::local
