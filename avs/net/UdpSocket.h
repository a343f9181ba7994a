#pragma once

#include <cstdint>
#include <string>

#include "avs/base/DropCounter.h"
#include "avs/net/SocketDescriptor.h"

namespace avs {

// The engine's blocking IPv4 datagram socket: the plain path of the
// datagram transport, and the base whose operations the relay sockets
// replace. Sets no socket option of its own; a receive waits until a
// datagram arrives or the socket is shut down.
//
// Threads: one thread may receive while others send; Shutdown wakes the
// receiver, and Close waits for calls in progress before it releases the
// descriptor.
class CUDPSocket : public CSocketBase {
 public:
  explicit CUDPSocket(const SEnv& aEnv);
  virtual ~CUDPSocket();  // closes the socket

  // Opens a new datagram socket, closing an open one first. False when the
  // system refuses.
  virtual bool Create();
  // Proxy settings of the relay sockets; the plain socket has none.
  virtual void SetProxy(const char* apHost, std::uint16_t ausPort, const char* apUser,
                        const char* apPassword);
  // Binds to `astrLocalAddress` (any address when empty) and `ausPort`; a
  // port of 0 is replaced by the one the system chose. The plain socket
  // leaves the text as it is; relay sockets write their public address
  // there.
  virtual bool Bind(std::string& astrLocalAddress, std::uint16_t& ausPort);
  // One datagram to a host text (dotted, or a name to look up). The bytes
  // sent, or -1 when the host has no address or the system refuses.
  virtual int SendTo(const char* apHost, std::uint16_t ausPort, const std::uint8_t* apData,
                     int aiLength);
  // The same to an IPv4 address in network byte order.
  virtual int SendToAddr(std::uint32_t auiAddress, std::uint16_t ausPort,
                         const std::uint8_t* apData, int aiLength);
  // Waits for one datagram of at most `aiCapacity` bytes and returns its
  // length with its source (dotted text or network-order address; either
  // out pointer may be null). 0 when the read fails, yields nothing, or the
  // socket was shut down; a longer datagram is dropped, never handed out
  // cut short, and counted (logged at the first and at each doubling).
  virtual int RecvFrom(std::string* apAddress, std::uint16_t* apPort, std::uint8_t* apBuffer,
                       int aiCapacity);
  virtual int RecvFromAddr(std::uint32_t* apAddress, std::uint16_t* apPort,
                           std::uint8_t* apBuffer, int aiCapacity);

  void Close() { mDescriptor.Close(); }
  // Datagrams dropped for being longer than the buffer offered.
  std::uint64_t DroppedTooLong() const { return mOversized.Total(); }

 private:
  CDropCounter mOversized;
};

}  // namespace avs
