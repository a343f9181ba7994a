#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "RoomKernel/base/pack/RecordCodec.h"
#include "RoomKernel/base/pack/StandardSerialize.h"

// The push-server records: the payload of one push frame. Unlike the room
// records every integer is big-endian. Each record starts with the same
// 10-byte head, whose command names it; there is no message id before it.
//
// Pack with `PackPushRecord` (returns the bytes written, or -1 when the record
// does not fit), read with `UnpackPushRecord` (1, or -1 when the body is
// malformed: a field that runs past the body, or a text longer than the bytes
// left). A record that fails to read must be dropped whole.

namespace roomkernel {

inline constexpr std::uint16_t kMpsLoginRq = 0x0001;
inline constexpr std::uint16_t kMpsPushMsg = 0x0002;
inline constexpr std::uint16_t kMpsLoginAck = 0x8001;

// Results of the login answer.
inline constexpr std::uint16_t kMpsLoginOk = 0;
inline constexpr std::uint16_t kMpsLoginRedirect = 1;
inline constexpr std::uint16_t kMpsLoginClosed = 2;

// The 16-byte option block of the login and the word the server expects
// beside it.
inline constexpr std::size_t kMpsLoginBlockBytes = 16;
inline constexpr std::uint32_t kMpsLoginWord = 8194;

// Clears the block, sets bit 0 of byte 0, bit 1 of byte 0 when `aiFlag` is
// positive, byte 1 to 1, and stores kMpsLoginWord in `*apWord`.
void FillMpsLoginBlock(int aiFlag, std::uint8_t (&aBlock)[kMpsLoginBlockBytes],
                       std::uint32_t* apWord);

// Where a redirect (login answer 1) sends the client. The first six payload
// bytes: the IPv4 address in network order (the first byte is the first
// number of the dotted text), then the port, little-endian. Bytes after them
// are ignored.
struct SMpsRedirect {
  std::string mstrIp;  // dotted text
  std::uint16_t musPort = 0;
};
inline constexpr std::size_t kMpsRedirectBytes = 6;

// The new server named by a redirect payload, or nullopt when the payload is
// too short or names no server one can connect to: port 0, or an address
// that is unspecified, broadcast, multicast or reserved (0.0.0.0/8,
// 224.0.0.0/4, 240.0.0.0/4).
std::optional<SMpsRedirect> ParseMpsRedirect(const std::string& astrPayload);

}  // namespace roomkernel

// The head of every push record.
//
//    0  u16 command
//    2  u32 0 from the client; not read
//    6  u32 seconds since 1970 when the record was built; not read
struct STRU_CL_TCP_MPS_PKG_BASE {
  static constexpr int kHeadBytes = 10;

  std::uint16_t musCommand = 0;
  std::uint32_t muiReserved = 0;
  std::uint32_t muiTime = 0;

  int Serialize(CStandardSerialize& aSerializer);
};

// 0x0001, client to server: the login, sent as soon as the connection is up.
// 40 bytes.
struct STRU_CL_TCP_MPS_PKG_LOGIN_RQ : STRU_CL_TCP_MPS_PKG_BASE {
  static constexpr std::uint16_t kCommand = roomkernel::kMpsLoginRq;
  static constexpr int kWireBytes = kHeadBytes + 8 + 2 + 4 + 16;

  STRU_CL_TCP_MPS_PKG_LOGIN_RQ() { musCommand = kCommand; }

  std::uint64_t mui64UserId = 0;
  std::uint16_t musClientType = 0;
  std::uint32_t muiLoginWord = 0;  // kMpsLoginWord
  std::uint8_t mbyBlock[roomkernel::kMpsLoginBlockBytes] = {};

  int Serialize(CStandardSerialize& aSerializer);
};

// 0x8001, server to client: the answer to the login.
struct STRU_CL_TCP_MPS_PKG_LOGIN_ACK : STRU_CL_TCP_MPS_PKG_BASE {
  static constexpr std::uint16_t kCommand = roomkernel::kMpsLoginAck;

  STRU_CL_TCP_MPS_PKG_LOGIN_ACK() { musCommand = kCommand; }

  std::uint16_t musResult = 0;
  std::uint8_t mbyField = 0;  // not read
  // Its size is the wire's uint16 length; a redirect's new server.
  std::string mstrPayload;

  int Serialize(CStandardSerialize& aSerializer);
};

// 0x0002, server to client: one push message.
struct STRU_CL_TCP_MPS_PKG_PUSH_MSG : STRU_CL_TCP_MPS_PKG_BASE {
  static constexpr std::uint16_t kCommand = roomkernel::kMpsPushMsg;

  STRU_CL_TCP_MPS_PKG_PUSH_MSG() { musCommand = kCommand; }

  std::uint8_t mbyEncoding = 0;  // 0 UTF-8, 1 GB18030, 2 GBK
  // Its size is the wire's uint16 length; no terminator on the wire.
  std::string mstrText;

  int Serialize(CStandardSerialize& aSerializer);
};
