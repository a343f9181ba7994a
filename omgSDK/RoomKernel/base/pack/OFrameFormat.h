#pragma once

#include <cstddef>
#include <cstdint>

// Layout of one account datagram, shared by the writer (CSendPack) and the
// reader (CRecvPack). All integers are little-endian.
//
// Datagram, the UDP payload (N = the first field):
//
//   0        2          4                      N-2       N+2
//   +--------+----------+----------------------+---------+
//   | N      | clear id | ciphertext, C = N-6  | trailer |
//   | uint16 | uint16   | whole 8-byte blocks  | uint32  |
//   +--------+----------+----------------------+---------+
//
// The N bytes behind the prefix are the "frame". Deciphered, the ciphertext
// is a uint16 plain length P, the plain frame and zero padding to whole
// blocks. Plain frame (L = body length, P = L + 47):
//
//   0      1      3         3+L    5+L    6+L    7+L       15+L          47+L
//   +------+------+---------+------+------+------+---------+-------------+
//   | kind | L    | body    | seq  | reply| need | user id | session key |
//   | u8   | u16  | L bytes | u16  | u8   | u8   | uint64  | 32 chars    |
//   +------+------+---------+------+------+------+---------+-------------+
//
// The body is the uint16 message id followed by one record.
namespace omg {

inline constexpr std::size_t kLengthPrefixSize = 2;
inline constexpr std::size_t kClearIdSize = 2;
inline constexpr std::size_t kTrailerSize = 4;
// Clear id and trailer around the ciphertext.
inline constexpr std::size_t kFrameOverhead = kClearIdSize + kTrailerSize;

inline constexpr std::size_t kCipherBlockSize = 8;
// The plain length in front of the plain frame inside the ciphertext.
inline constexpr std::size_t kPlainLengthSize = 2;

inline constexpr std::size_t kPlainHeadSize = 3;   // kind, body length
inline constexpr std::size_t kPlainTailSize = 44;  // seq, reply, need, user id, key
inline constexpr std::size_t kPlainOverhead = kPlainHeadSize + kPlainTailSize;

inline constexpr std::size_t kSessionKeyLength = 32;

// Smallest enciphered frame: clear id, one block, trailer.
inline constexpr std::size_t kMinFrameLength = kClearIdSize + kCipherBlockSize + kTrailerSize;
// Largest frame a received datagram may carry (the receive holder's size).
inline constexpr std::size_t kMaxReceivedFrameLength = 2050;
// Largest ciphertext or plain frame either side handles.
inline constexpr std::size_t kMaxWorkLength = 20000;
// Largest text the cipher takes: with its length prefix it fills kMaxWorkLength.
inline constexpr std::size_t kMaxPlainLength = kMaxWorkLength - kPlainLengthSize;

// The buffer a datagram is built in before it goes to the socket; with it a
// body of at most 967 bytes can be sent.
inline constexpr std::size_t kSendBufferSize = 1025;

// Sizes of the pack fields.
inline constexpr std::size_t kHostCapacity = 31;  // text and its zero
inline constexpr std::size_t kSendHostMaxLength = 30;
inline constexpr std::size_t kRecvHostMaxLength = 15;  // dotted IPv4
inline constexpr std::size_t kBodyCapacity = 20001;

// Ciphertext length for `auiPlainLength` plain bytes: the plain length prefix
// and the bytes, rounded up to whole blocks.
constexpr std::size_t CipherLengthFor(std::size_t auiPlainLength) {
  return (auiPlainLength + kPlainLengthSize + kCipherBlockSize - 1) / kCipherBlockSize *
         kCipherBlockSize;
}

}  // namespace omg
