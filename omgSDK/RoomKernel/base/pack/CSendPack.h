#pragma once

#include <cstdint>

#include "omgSDK/RoomKernel/base/pack/OPack.h"

// One outgoing account datagram: built from a body (message id and record)
// and the session's fields, framed and enciphered by PackFrame.
class CSendPack : public COPack {
 public:
  // The host takes at most 30 characters and the session key at most 32. A
  // body longer than a pack holds (omg::kBodyCapacity) is not taken: the
  // pack then refuses to be framed rather than go out cut short.
  CSendPack(const char* apHost, std::uint16_t ausPort, const char* apBody,
            std::uint16_t ausBodyLength, std::uint16_t ausSeq, std::uint8_t aucReplyType,
            std::uint8_t aucRetries, bool abNeedReply, std::uint64_t auiUserId,
            const char* apSessionKey, std::uint16_t ausClearMsgId);

  // Clears the reply type, the need-reply flag and the session key.
  void Reset();
  // Rewrites the destination (server failover); at most 30 characters.
  void SetHost(const char* apHost) { AssignHost(apHost, omg::kSendHostMaxLength); }
  void SetKind(std::uint8_t aucKind) { mucKind = aucKind; }

  // Writes the frame into `apOut`, which holds `ausCapacity` bytes.
  // Enciphering: clear message id, ciphertext of the plain frame, then
  // `auiTrailer`. Not enciphering: the plain frame alone. Sets `*apOutLength`
  // and returns 1, or returns -1 with nothing written when the frame would
  // not fit `ausCapacity` or the body was refused.
  int PackFrame(char* apOut, std::uint16_t* apOutLength, std::uint16_t ausCapacity,
                std::uint32_t auiTrailer, bool abEncipher) const;

  // The datagram as the socket sends it: the enciphered frame with the
  // standard trailer behind its uint16 length. Returns 1 with the datagram's
  // size in `*apOutLength`, or -1 with nothing written when it would not fit.
  int PackDatagram(char* apOut, std::uint16_t* apOutLength, std::uint16_t ausCapacity) const;

 private:
  std::size_t PlainFrameLength() const { return omg::kPlainOverhead + musBodyLength; }
  // Writes the PlainFrameLength() bytes of the plain frame.
  void WritePlainFrame(char* apOut) const;

  bool mbBodyRefused = false;
};
