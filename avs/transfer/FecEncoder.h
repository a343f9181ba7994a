#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// Building, reading and using FEC packets (layout in avs/transfer/FecFormat.h).
namespace avs {

// One level of an FEC payload.
struct SFecLevel {
  std::uint16_t musProtectionLength = 0;
  // Word 0 is the mask of a short level; a long level has all three.
  std::array<std::uint16_t, 3> mMasks{};
  // The level's XOR bytes, `musProtectionLength` of them.
  std::span<const std::uint8_t> mPayload;
};

// An FEC payload as read: its header and levels point into the bytes read,
// which must outlive the table.
struct SFecLevelTable {
  std::span<const std::uint8_t> mHeader;  // 10 bytes
  bool mbLongMasks = false;
  std::vector<SFecLevel> mLevels;
};

// Parse results besides the level count.
inline constexpr int kFecLevelOverrun = -1;   // the header, a level header or its bytes run past the end
inline constexpr int kFecTooManyLevels = -2;  // more levels than the caller takes

// Reads an FEC payload (the RTP payload of an FEC packet): the header, then
// levels until the payload ends. The number of levels (0 for a bare
// header), or one of the codes above; `*apTable` changes only on success.
int ParseFecPayload(std::span<const std::uint8_t> aPayload, int aiMaxLevels,
                    SFecLevelTable* apTable);
// 10 + per level its header (4, or 8 with long masks) and its bytes.
int FecPayloadSize(const SFecLevelTable& aTable);
// Writes the table back as an FEC payload: its length, or -1 when it does
// not fit in `aOutput` (nothing is written then).
int SerializeFecPayload(const SFecLevelTable& aTable, std::span<std::uint8_t> aOutput);

// Builds FEC packets from a list of media packets, and recovers a lost one
// from an FEC packet and the media packets that did arrive. The packets
// are given as whole RTP packets, in sequence order with consecutive
// numbers for encoding; the encoder keeps views of them, so their bytes
// must stay valid and unchanged until the list is cleared. Not thread-safe.
class CFecEncoder {
 public:
  // Room for `aiLevelCapacity` levels and `aiMediaCapacity` media packets
  // (2 and 4 in the engine; the mask words limit both to 16).
  CFecEncoder(int aiLevelCapacity, int aiMediaCapacity);

  // The new count; 0 when the list is full or the packet is shorter than
  // an RTP header.
  int AddMediaPacket(std::span<const std::uint8_t> aPacket);
  void ClearMediaPackets() { mMedia.clear(); }
  int MediaCount() const { return static_cast<int>(mMedia.size()); }

  // How many levels Encode builds at most: the capacity, or fewer.
  int LevelCount() const { return miLevelCount; }
  void SetLevelCount(int aiCount);

  // The length Encode would give for `aMasks`, or -1 when it would refuse.
  int EncodedSize(bool abLongMasks, std::span<const std::uint16_t> aMasks) const;
  // Builds the FEC packet of the listed media packets in `aOutput`: its
  // bytes from 12 on are the FEC payload (the caller writes the RTP header
  // in front; the two length-recovery bytes are left as they are). One
  // level per mask, up to the level count or the first 0 mask. Returns 12 +
  // the FEC payload length; -1, with nothing written, for long masks (not
  // built), no mask, a mask that names no listed packet, or an output too
  // small.
  int Encode(std::span<std::uint8_t> aOutput, bool abLongMasks,
             std::span<const std::uint16_t> aMasks) const;

  // Takes a received FEC packet (whole RTP packet, kept as a view until the
  // next attach) for Recover. False when its payload does not read; no
  // packet is attached then.
  bool AttachFecPacket(std::span<const std::uint8_t> aFecPacket);
  // Rebuilds the one packet of level `aiLevel` that is not in the media
  // list into `aOutput`: the RTP header (level 0 restores it from the FEC
  // header, a higher level rebuilds a plain one with an interpolated
  // timestamp) and the protection length's bytes of the rest; a lost packet
  // shorter than its level's longest comes back with zeros at its end.
  // Returns 12 + the protection length, or 0 when it cannot: no packet
  // attached, long masks, no such level, not exactly one packet missing,
  // fewer than two packets to interpolate from above level 0, or an output
  // too small.
  int Recover(std::span<std::uint8_t> aOutput, int aiLevel) const;

 private:
  // The packet of the list with sequence number `ausSequence`, or an empty
  // view.
  std::span<const std::uint8_t> FindMedia(std::uint16_t ausSequence) const;
  // Protection lengths per mask; false when Encode would refuse.
  bool LayOutLevels(bool abLongMasks, std::span<const std::uint16_t> aMasks,
                    std::vector<int>* apProtectionLengths) const;

  const int miLevelCapacity;
  const int miMediaCapacity;
  int miLevelCount;
  std::vector<std::span<const std::uint8_t>> mMedia;

  std::span<const std::uint8_t> mFecPacket;
  SFecLevelTable mFecLevels;
};

}  // namespace avs
