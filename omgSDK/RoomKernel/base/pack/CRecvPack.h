#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "omgSDK/RoomKernel/base/pack/OPack.h"

// One received account datagram. Every length in it comes from the peer and
// is checked against the bytes that arrived before it is used; a rejected
// datagram leaves the frame fields as they were and says why in
// GetRejectReason(), for the receive path's log line.
class CRecvPack : public COPack {
 public:
  // `apSourceAddress` is the dotted IPv4 text of the sender (at most 15
  // characters are kept).
  CRecvPack(const char* apSourceAddress, std::uint16_t ausSourcePort);

  // Reads one frame of `ausLength` bytes (OFrameFormat.h). Deciphering: clear
  // message id, ciphertext, trailer (handed back in `*apTrailer`, not
  // checked). Not deciphering: the plain frame as it is. Returns 1, or -1
  // when the frame is too short or too long, its ciphertext is not whole
  // blocks, its stored plain length runs past what was deciphered, or its
  // body runs past the plain frame.
  int UnpackFrame(const char* apIn, std::uint16_t ausLength, std::uint32_t* apTrailer,
                  bool abDecipher);

  // Reads a whole datagram as it came off the socket: the uint16 frame
  // length, then the enciphered frame. Returns 1, or -1 when fewer bytes
  // arrived than the length says, or the datagram is shorter than the
  // smallest frame or longer than the largest one the receive side holds, or
  // UnpackFrame rejects the frame. Bytes beyond the stated length are ignored.
  int UnpackDatagram(const char* apData, std::size_t auiLength);

  // The message id at the front of the body; 0 when the body is shorter.
  std::uint16_t GetMsgId() const;
  std::uint32_t GetTrailer() const { return muiTrailer; }
  // Why the last UnpackFrame or UnpackDatagram failed; empty after success.
  const std::string& GetRejectReason() const { return mstrRejectReason; }

 private:
  int Reject(const char* apFormat, ...) __attribute__((format(printf, 2, 3)));

  std::uint32_t muiTrailer = 0;
  std::string mstrRejectReason;
};
